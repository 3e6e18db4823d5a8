/*
 * Builds small meshes and point grids in memory, wraps them as items and writes items to a
 * recorded file. Triangles go in through add_triangle, which keeps one colour per triangle. The
 * flat grid and the height field share grid_triangles, and the sphere uses IcosphereLattice to
 * give neighbouring faces common vertices.
 */
#include "synthetic_mesh.h"

#include <cmath>
#include <map>
#include <utility>

#include "BIOfs.h"
#include "cNameSpace.h"
#include "event_items.h"

namespace synthetic_mesh {

namespace {

Point3f sub(const Point3f& a, const Point3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3f cross(const Point3f& a, const Point3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides by the length, so a zero vector has no usable result; callers pass corners, blends of
// them and face normals, none of them zero.
Point3f unit(const Point3f& p) {
    float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / length, p.y / length, p.z / length};
}

// A colour from a unit direction: each channel (d + 1) * 127.5.
Point3f direction_colour(const Point3f& d) {
    return {(d.x + 1.0f) * 127.5f, (d.y + 1.0f) * 127.5f, (d.z + 1.0f) * 127.5f};
}

void add_triangle(TriangleMesh& mesh, int32_t a, int32_t b, int32_t c, const Point3f& colour) {
    mesh.triangles.push_back({a, b, c});
    mesh.colours.push_back(colour);
}

// The vertex indices of a (columns + 1) x (rows + 1) grid, row by row, cut
// into two counter-clockwise triangles per cell.
void grid_triangles(TriangleMesh& mesh, int columns, int rows,
                    Point3f (*colour)(const TriangleMesh&, int32_t)) {
    // A row has one vertex more than it has cells. With 2 columns, the cell x = 1, y = 0 has
    // corner 1 and gives (1, 2, 5) and (1, 5, 4), split along the diagonal 1-5. Both triangles get
    // the colour of that corner, and the vertices must already be in the mesh, since a colour
    // function may read them.
    const int32_t stride = columns + 1;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            int32_t corner = y * stride + x;
            add_triangle(mesh, corner, corner + 1, corner + stride + 1, colour(mesh, corner));
            add_triangle(mesh, corner, corner + stride + 1, corner + stride, colour(mesh, corner));
        }
    }
}

// Lattice points of the icosphere, numbered once: the 12 corners, then the
// inner points of each edge, then those of each face.
class IcosphereLattice {
public:
    // The mesh must start empty and outlive the lattice, and the 12 corners must be placed first:
    // vertex() returns a corner's number as its vertex index.
    IcosphereLattice(int frequency, TriangleMesh& mesh, float radius)
        : f(frequency), mesh(mesh), radius(radius) {}

    // The vertex at weights (wa, wb, wc) of face corners a, b, c (sum f).
    int32_t vertex(const int corners[3], const int weights[3], const Point3f corner[12]) {
        // One nonzero weight means a corner, two a point inside an edge, three a point inside the
        // face.
        int nonzero = 0;
        for (int k = 0; k < 3; ++k) nonzero += weights[k] != 0 ? 1 : 0;
        if (nonzero == 1) {
            for (int k = 0; k < 3; ++k)
                if (weights[k] != 0) return corners[k];
        }
        if (nonzero == 2) {
            int u = -1, v = -1, wv = 0;
            for (int k = 0; k < 3; ++k) {
                if (weights[k] == 0) continue;
                if (u < 0) {
                    u = k;
                } else {
                    v = k;
                }
            }
            // The two faces at an edge run along it in opposite directions. Ordering its ends
            // gives both the same key, and wv, the weight of the higher corner, counts the steps
            // from the lower one.
            int low = std::min(corners[u], corners[v]), high = std::max(corners[u], corners[v]);
            wv = corners[u] == high ? weights[u] : weights[v];
            // The index of the edge's first inner point is taken before the points are appended.
            // The first face to reach the edge appends all f - 1 of them in one run.
            auto [at, added] =
                edges.try_emplace({low, high}, static_cast<int32_t>(mesh.vertices.size()));
            if (added) {
                for (int k = 1; k < f; ++k) {
                    place(blend(corner[low], corner[high],
                                static_cast<float>(k) / static_cast<float>(f)));
                }
            }
            // With f = 5, corners 0 and 11 weighted 2 and 3 give wv = 3, the third inner point, at
            // the stored index + 2.
            return at->second + wv - 1;
        }
        // A point inside a face belongs to that face alone and is asked for once, so it needs no
        // lookup.
        Point3f p{};
        for (int k = 0; k < 3; ++k) {
            float w = static_cast<float>(weights[k]) / static_cast<float>(f);
            p = {p.x + corner[corners[k]].x * w, p.y + corner[corners[k]].y * w,
                 p.z + corner[corners[k]].z * w};
        }
        return place(p);
    }

    int32_t place(const Point3f& p) {
        Point3f d = unit(p);
        mesh.vertices.push_back({d.x * radius, d.y * radius, d.z * radius});
        return static_cast<int32_t>(mesh.vertices.size() - 1);
    }

private:
    static Point3f blend(const Point3f& a, const Point3f& b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }

    int f;
    TriangleMesh& mesh;
    float radius;
    std::map<std::pair<int, int>, int32_t> edges;
};

}  // namespace

TriangleMesh one_triangle() {
    TriangleMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    add_triangle(mesh, 0, 1, 2, {255.0f, 128.7f, 0.0f});
    return mesh;
}

TriangleMesh tetrahedron() {
    TriangleMesh mesh;
    mesh.vertices = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    // Each face leaves out one vertex and its normal points away from it: (0, 2, 3) has the normal
    // (-4, 4, 4), away from vertex 1 at (1, -1, -1).
    add_triangle(mesh, 0, 2, 3, {255, 0, 0});
    add_triangle(mesh, 0, 3, 1, {0, 255, 0});
    add_triangle(mesh, 0, 1, 2, {0, 0, 255});
    add_triangle(mesh, 1, 3, 2, {255, 255, 0});
    return mesh;
}

TriangleMesh shared_edge() {
    TriangleMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    add_triangle(mesh, 0, 1, 2, {200, 100, 50});
    // Runs the common edge from 2 to 1, against the first triangle's 1 to 2, so the winding agrees
    // across the fold.
    add_triangle(mesh, 1, 3, 2, {50, 100, 200});
    return mesh;
}

TriangleMesh cube(float side, Point3f centre) {
    TriangleMesh mesh;
    const float h = side * 0.5f;
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose the side in x, y and z: corner 5 lies at +x, -y, +z.
        mesh.vertices.push_back({centre.x + ((k & 1) ? h : -h), centre.y + ((k & 2) ? h : -h),
                                 centre.z + ((k & 4) ? h : -h)});
    }
    // Corners of each face counter-clockwise seen from outside, and its colour.
    const struct {
        int32_t a, b, c, d;
        Point3f colour;
    } faces[] = {{1, 3, 7, 5, {255, 0, 0}}, {0, 4, 6, 2, {0, 255, 255}},
                 {2, 6, 7, 3, {0, 255, 0}}, {0, 1, 5, 4, {255, 0, 255}},
                 {4, 5, 7, 6, {0, 0, 255}}, {0, 2, 3, 1, {255, 255, 0}}};
    for (const auto& face : faces) {
        add_triangle(mesh, face.a, face.b, face.c, face.colour);
        add_triangle(mesh, face.a, face.c, face.d, face.colour);
    }
    return mesh;
}

TriangleMesh icosphere(int frequency, float radius) {
    // The golden ratio. The corners built from it all have length about 1.902, and place() scales
    // them to the radius.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const Point3f corner[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    TriangleMesh mesh;
    const size_t f = static_cast<size_t>(frequency);
    // 12 corners, f - 1 points on each of 30 edges and (f - 1)(f - 2) / 2 inside each of 20 faces:
    // for f = 5, 12 + 120 + 120 = 252.
    mesh.vertices.reserve(10 * f * f + 2);
    mesh.triangles.reserve(20 * f * f);
    mesh.colours.reserve(20 * f * f);
    IcosphereLattice lattice(frequency, mesh, radius);
    for (const Point3f& c : corner) lattice.place(c);
    for (const auto& face : faces) {
        // Taken from the flat icosahedron face, so all small triangles cut from it share one
        // colour.
        Point3f normal = unit(
            cross(sub(corner[face[1]], corner[face[0]]), sub(corner[face[2]], corner[face[0]])));
        // Lattice point (i, j), i + j <= f: weight i on the second corner, j on the third.
        std::vector<int32_t> point((f + 1) * (f + 1));
        auto at = [&](int i, int j) -> int32_t& {
            return point[static_cast<size_t>(j) * (f + 1) + static_cast<size_t>(i)];
        };
        for (int j = 0; j <= frequency; ++j) {
            for (int i = 0; i + j <= frequency; ++i) {
                const int weights[3] = {frequency - i - j, i, j};
                at(i, j) = lattice.vertex(face, weights, corner);
            }
        }
        const Point3f colour = direction_colour(normal);
        for (int j = 0; j < frequency; ++j) {
            for (int i = 0; i + j < frequency; ++i) {
                add_triangle(mesh, at(i, j), at(i + 1, j), at(i, j + 1), colour);
                // The inverted triangle beside the upright one does not exist in the last cell of
                // a row, where it would leave the face. With f = 5 a face gets 15 upright and 10
                // inverted triangles, 25 in all.
                if (i + j + 2 <= frequency)
                    add_triangle(mesh, at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), colour);
            }
        }
    }
    return mesh;
}

TriangleMesh strip(int columns, int rows) {
    TriangleMesh mesh;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x)
            mesh.vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0});
    }
    grid_triangles(mesh, columns, rows, [](const TriangleMesh&, int32_t corner) {
        // The remainders are taken before the sums, so red stays within 40 to 239 and blue within
        // 51 to 200.
        return Point3f{static_cast<float>(40 + corner * 13 % 200), 180.0f,
                       static_cast<float>(200 - corner * 7 % 150)};
    });
    return mesh;
}

TriangleMesh height_field(int columns, int rows) {
    TriangleMesh mesh;
    for (int y = 0; y <= rows; ++y) {
        for (int x = 0; x <= columns; ++x) {
            float fx = static_cast<float>(x), fy = static_cast<float>(y);
            mesh.vertices.push_back({fx, fy, std::sin(fx / 7.0f) * std::cos(fy / 5.0f) * 3.0f});
        }
    }
    grid_triangles(mesh, columns, rows, [](const TriangleMesh& m, int32_t corner) {
        // z lies between -3 and 3, so level runs from 0 to 1: more blue in the valleys, more red
        // on the peaks.
        float level = (m.vertices[static_cast<size_t>(corner)].z + 3.0f) / 6.0f;
        return Point3f{level * 255.0f, 128.0f, (1.0f - level) * 255.0f};
    });
    return mesh;
}

TriangleMesh with_unused_vertex() {
    TriangleMesh mesh = one_triangle();
    mesh.vertices.push_back({5, 5, 5});
    return mesh;
}

TriangleMesh degenerate() {
    TriangleMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    add_triangle(mesh, 0, 0, 1, {10, 20, 30});
    add_triangle(mesh, 0, 1, 2, {40, 50, 60});
    return mesh;
}

TriangleMesh empty_mesh() { return {}; }

ColouredPoints point_grid(int columns, int rows, float spacing) {
    ColouredPoints cloud;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            cloud.points.push_back(
                {static_cast<float>(x) * spacing, static_cast<float>(y) * spacing, 0});
            // Integer division: 4 columns give red 0, 85, 170 and 255. The max keeps a single
            // column or row from dividing by zero; its channel is 0.
            cloud.colours.push_back({static_cast<float>(x * 255 / std::max(1, columns - 1)),
                                     static_cast<float>(y * 255 / std::max(1, rows - 1)), 128});
        }
    }
    return cloud;
}

psv mesh_item(const TriangleMesh& mesh) {
    psv item = make_item(CT_DATA);
    item.declare("tria", mesh_value(mesh).rNs(), true);
    return item;
}

psv cloud_item(const ColouredPoints& cloud, const char* member) {
    psv item = make_item(CT_DATA);
    item.declare(member, point_cloud_value(cloud).rNs(), true);
    return item;
}

psv recording_header() { return make_header(1, 1, "CPU::u_1x16"); }

void write_item_file(const std::string& path, const std::vector<psv>& items) {
    BIOfs out(path.c_str(), true);
    recording_header().write(&out);
    for (const psv& item : items) item.write(&out);
    make_end().write(&out);
    out.close();
}

}  // namespace synthetic_mesh
