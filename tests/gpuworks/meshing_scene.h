#pragma once

// Known surfaces for the meshing tests and benchmark: sampled clouds with
// their true distance functions, cameras in the system's convention (pose
// [R | -R C], looking along -z, camera_ring_scene.h), and measures of a
// triangle mesh (closedness, orientation, distance to the true surface).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Matrix.h"
#include "camera_ring_scene.h"
#include "delaunay.h"
#include "pose_matrices.h"
#include "vectors.h"

namespace meshing_scene {

struct Cloud {
    std::vector<Point3d> points;
    std::vector<Point3d> colours;
    std::vector<Point3d> trueNormals;
};

// A known surface: its sampled cloud, a sampler of the true surface and the
// distance of a point from it.
struct Surface {
    Cloud cloud;
    std::vector<Point3d> samples;
    std::function<double(const Point3d&)> distance;
    // The outward normal of the surface point nearest to p.
    std::function<Point3d(const Point3d&)> normal;
};

inline double norm(const Point3d& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }
inline Point3d sub(const Point3d& a, const Point3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3d cross(const Point3d& a, const Point3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Evenly spread directions (Fibonacci sphere).
inline std::vector<Point3d> sphereDirections(int n) {
    std::vector<Point3d> d;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / n;
        const double r = std::sqrt(1.0 - z * z);
        d.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    return d;
}

// Unit sphere about the origin: n random points, radial noise of sigma,
// red above z = 0 and green below.
inline Surface sphere(int n, double sigma, unsigned seed) {
    Surface s;
    std::mt19937 engine(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    while (int(s.cloud.points.size()) < n) {
        const Point3d g{gauss(engine), gauss(engine), gauss(engine)};
        const double l = norm(g);
        if (l < 1e-9) continue;
        const Point3d u{g.x / l, g.y / l, g.z / l};
        const double r = 1.0 + sigma * gauss(engine);
        s.cloud.points.push_back({u.x * r, u.y * r, u.z * r});
        s.cloud.trueNormals.push_back(u);
        s.cloud.colours.push_back(u.z > 0 ? Point3d{255, 0, 0} : Point3d{0, 255, 0});
    }
    s.samples = sphereDirections(4000);
    s.distance = [](const Point3d& p) { return std::fabs(norm(p) - 1.0); };
    s.normal = [](const Point3d& p) {
        const double l = norm(p);
        return Point3d{p.x / l, p.y / l, p.z / l};
    };
    return s;
}

// Distance from p to the axis-aligned rectangle with corner lo, hi (one
// coordinate equal in both).
inline double rectangleDistance(const Point3d& p, const Point3d& lo, const Point3d& hi) {
    const Point3d q{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y),
                    std::clamp(p.z, lo.z, hi.z)};
    return norm(sub(p, q));
}

// A box of 1 x 1 x 0.6 standing on z = 0 with its bottom open: the top and
// four sides, outward normals, points spread by area, normal noise sigma.
inline Surface openBox(int n, double sigma, unsigned seed) {
    struct Face {
        Point3d lo, hi, normal;
    };
    const std::vector<Face> faces = {{{-0.5, -0.5, 0.6}, {0.5, 0.5, 0.6}, {0, 0, 1}},
                                     {{0.5, -0.5, 0}, {0.5, 0.5, 0.6}, {1, 0, 0}},
                                     {{-0.5, -0.5, 0}, {-0.5, 0.5, 0.6}, {-1, 0, 0}},
                                     {{-0.5, 0.5, 0}, {0.5, 0.5, 0.6}, {0, 1, 0}},
                                     {{-0.5, -0.5, 0}, {0.5, -0.5, 0.6}, {0, -1, 0}}};
    // One extent of a face is 0.
    auto area = [](const Face& f) {
        const Point3d e = sub(f.hi, f.lo);
        return e.x * e.y + e.y * e.z + e.z * e.x;
    };
    double total = 0;
    for (const Face& f : faces) total += area(f);
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, sigma);
    Surface s;
    auto onFace = [&](const Face& f) {
        return Point3d{f.lo.x + (f.hi.x - f.lo.x) * unit(engine),
                       f.lo.y + (f.hi.y - f.lo.y) * unit(engine),
                       f.lo.z + (f.hi.z - f.lo.z) * unit(engine)};
    };
    for (const Face& f : faces) {
        const int count = int(std::lround(n * area(f) / total));
        for (int i = 0; i < count; ++i) {
            const Point3d p = onFace(f);
            const double e = gauss(engine);
            s.cloud.points.push_back(
                {p.x + e * f.normal.x, p.y + e * f.normal.y, p.z + e * f.normal.z});
            s.cloud.trueNormals.push_back(f.normal);
            s.cloud.colours.push_back({128, 128, 128});
        }
        for (int i = 0; i < int(4000 * area(f) / total); ++i) s.samples.push_back(onFace(f));
    }
    s.distance = [faces](const Point3d& p) {
        double best = 1e300;
        for (const Face& f : faces) best = std::min(best, rectangleDistance(p, f.lo, f.hi));
        return best;
    };
    s.normal = [faces](const Point3d& p) {
        double best = 1e300;
        Point3d n;
        for (const Face& f : faces) {
            const double d = rectangleDistance(p, f.lo, f.hi);
            if (d < best) best = d, n = f.normal;
        }
        return n;
    };
    return s;
}

inline double terrainHeight(double x, double y) { return 0.1 * std::sin(3 * x) * std::cos(3 * y); }

// z = 0.1 sin 3x cos 3y on [-1, 1]^2, upward normals, vertical noise sigma.
inline Surface terrain(int n, double sigma, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, sigma);
    auto normalAt = [](double x, double y) {
        const double fx = 0.3 * std::cos(3 * x) * std::cos(3 * y);
        const double fy = -0.3 * std::sin(3 * x) * std::sin(3 * y);
        const double l = std::sqrt(fx * fx + fy * fy + 1);
        return Point3d{-fx / l, -fy / l, 1 / l};
    };
    Surface s;
    for (int i = 0; i < n; ++i) {
        const double x = unit(engine), y = unit(engine);
        s.cloud.points.push_back({x, y, terrainHeight(x, y) + gauss(engine)});
        s.cloud.trueNormals.push_back(normalAt(x, y));
        s.cloud.colours.push_back({90, 160, 60});
    }
    for (int i = 0; i < 4000; ++i) {
        const double x = unit(engine), y = unit(engine);
        s.samples.push_back({x, y, terrainHeight(x, y)});
    }
    // First order: the vertical offset times the cosine of the slope.
    s.distance = [normalAt](const Point3d& p) {
        return std::fabs(p.z - terrainHeight(p.x, p.y)) * normalAt(p.x, p.y).z;
    };
    s.normal = [normalAt](const Point3d& p) { return normalAt(p.x, p.y); };
    return s;
}

// The pose of a camera at `centre` looking at the origin.
inline Matrix<double> poseLookingAtOrigin(const Point3d& centre) {
    const synthetic::Camera cam = synthetic::lookAtOrigin(centre);
    return makePose(Matrix<double>(3, 3, cam.R), centre);
}

// `count` cameras spread over a sphere of `radius` about the origin.
inline std::vector<Matrix<double>> camerasAround(int count, double radius) {
    std::vector<Matrix<double>> poses;
    for (const Point3d& d : sphereDirections(count))
        poses.push_back(poseLookingAtOrigin({d.x * radius, d.y * radius, d.z * radius}));
    return poses;
}

// `count` cameras over the upper half of a sphere of `radius` (z >= 0.3 r).
inline std::vector<Matrix<double>> camerasAbove(int count, double radius) {
    std::vector<Matrix<double>> poses;
    for (const Point3d& d : sphereDirections(2 * count + 2)) {
        if (d.z < 0.3 || int(poses.size()) == count) continue;
        poses.push_back(poseLookingAtOrigin({d.x * radius, d.y * radius, d.z * radius}));
    }
    return poses;
}

inline Point3d cameraCentre(const Matrix<double>& pose) {
    const Matrix<double> V = invertedMatrix(pose);
    return {V.at(0, 3), V.at(1, 3), V.at(2, 3)};
}

struct Mesh {
    std::vector<Point3d> vertices;
    std::vector<TriangleIndex> triangles;
};

inline Mesh toMesh(const std::vector<Point3f>& vertices,
                   const std::vector<TriangleIndex>& triangles) {
    Mesh m;
    for (const Point3f& v : vertices) m.vertices.push_back({v.x, v.y, v.z});
    m.triangles = triangles;
    return m;
}

// The mesh less every vertex not strictly inside the box of the points (and
// the triangles that use one), renumbered.
inline Mesh insidePointBox(const Mesh& mesh, const std::vector<Point3d>& points) {
    Point3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const Point3d& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    Mesh out;
    std::vector<int32_t> index(mesh.vertices.size(), -1);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Point3d& v = mesh.vertices[i];
        if (lo.x < v.x && v.x < hi.x && lo.y < v.y && v.y < hi.y && lo.z < v.z && v.z < hi.z) {
            index[i] = int32_t(out.vertices.size());
            out.vertices.push_back(v);
        }
    }
    for (const TriangleIndex& t : mesh.triangles) {
        const int32_t a = index[size_t(t.i0)], b = index[size_t(t.i1)], c = index[size_t(t.i2)];
        if (a >= 0 && b >= 0 && c >= 0) out.triangles.push_back({a, b, c});
    }
    return out;
}

struct Topology {
    int64_t boundaryEdges = 0;     // in one triangle
    int64_t nonManifoldEdges = 0;  // in more than two
    int64_t misorientedEdges = 0;  // shared edges run the same way in both triangles
    int64_t euler = 0;             // V - E + F over the vertices in use
    bool closed() const { return boundaryEdges == 0 && nonManifoldEdges == 0; }
};

inline Topology topology(const Mesh& mesh) {
    std::map<std::pair<int32_t, int32_t>, std::pair<int, int>> edges;  // (forward, backward)
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const TriangleIndex& t : mesh.triangles) {
        const int32_t v[3] = {t.i0, t.i1, t.i2};
        for (int k = 0; k < 3; ++k) {
            used[size_t(v[k])] = true;
            const int32_t a = v[k], b = v[(k + 1) % 3];
            std::pair<int, int>& e = edges[{std::min(a, b), std::max(a, b)}];
            (a < b ? e.first : e.second)++;
        }
    }
    Topology r;
    for (const auto& [key, e] : edges) {
        const int uses = e.first + e.second;
        if (uses == 1) ++r.boundaryEdges;
        if (uses > 2) ++r.nonManifoldEdges;
        if (uses == 2 && (e.first != 1 || e.second != 1)) ++r.misorientedEdges;
    }
    r.euler = std::count(used.begin(), used.end(), true) - int64_t(edges.size()) +
              int64_t(mesh.triangles.size());
    return r;
}

// Edges used by one triangle only.
inline std::vector<std::pair<int32_t, int32_t>> boundaryEdges(const Mesh& mesh) {
    std::map<std::pair<int32_t, int32_t>, int> uses;
    for (const TriangleIndex& t : mesh.triangles) {
        const int32_t v[3] = {t.i0, t.i1, t.i2};
        for (int k = 0; k < 3; ++k)
            uses[{std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])}]++;
    }
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (const auto& [edge, count] : uses)
        if (count == 1) edges.push_back(edge);
    return edges;
}

// Sum of p0 . (p1 x p2) / 6: positive for a closed mesh wound counter-clockwise
// seen from outside.
inline double signedVolume(const Mesh& mesh) {
    double v = 0;
    for (const TriangleIndex& t : mesh.triangles)
        v += dot(mesh.vertices[size_t(t.i0)],
                 cross(mesh.vertices[size_t(t.i1)], mesh.vertices[size_t(t.i2)])) /
             6.0;
    return v;
}

// Unit normal (p1 - p0) x (p2 - p0) of a triangle; zero when degenerate.
inline Point3d faceNormal(const Mesh& mesh, const TriangleIndex& t) {
    const Point3d& p0 = mesh.vertices[size_t(t.i0)];
    const Point3d n =
        cross(sub(mesh.vertices[size_t(t.i1)], p0), sub(mesh.vertices[size_t(t.i2)], p0));
    const double l = norm(n);
    return l > 0 ? Point3d{n.x / l, n.y / l, n.z / l} : Point3d{};
}

// Distance from p to the triangle a, b, c (closest point by regions).
inline double pointTriangleDistance(const Point3d& p, const Point3d& a, const Point3d& b,
                                    const Point3d& c) {
    const Point3d ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return norm(ap);
    const Point3d bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return norm(bp);
    const Point3d cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return norm(cp);
    auto at = [&](const Point3d& o, const Point3d& e, double t) {
        return norm(sub(p, Point3d{o.x + t * e.x, o.y + t * e.y, o.z + t * e.z}));
    };
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(a, ab, d1 / (d1 - d3));
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(a, ac, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return at(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return norm(sub(p, Point3d{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w,
                               a.z + ab.z * v + ac.z * w}));
}

struct Accuracy {
    double meanDistance = 0;  // of the vertices from the true surface
    double maxDistance = 0;
    double coverage = 0;  // fraction of true samples within `within` of the mesh
};

// Vertex distances from the true surface, and the share of the true samples
// that lie within `within` of a triangle of the mesh.
inline Accuracy accuracy(const Mesh& mesh, const Surface& surface, double within) {
    Accuracy a;
    for (const Point3d& v : mesh.vertices) {
        const double d = surface.distance(v);
        a.meanDistance += d;
        a.maxDistance = std::max(a.maxDistance, d);
    }
    if (!mesh.vertices.empty()) a.meanDistance /= double(mesh.vertices.size());
    // Triangles binned by centroid in cells no smaller than the longest edge:
    // a triangle within `within` of a sample has its centroid two cells away
    // at most.
    double cell = within;
    for (const TriangleIndex& t : mesh.triangles) {
        const Point3d &p0 = mesh.vertices[size_t(t.i0)], &p1 = mesh.vertices[size_t(t.i1)],
                      &p2 = mesh.vertices[size_t(t.i2)];
        cell = std::max({cell, norm(sub(p0, p1)), norm(sub(p1, p2)), norm(sub(p2, p0))});
    }
    auto key = [cell](const Point3d& p, int dx, int dy, int dz) {
        const int64_t x = int64_t(std::floor(p.x / cell)) + dx;
        const int64_t y = int64_t(std::floor(p.y / cell)) + dy;
        const int64_t z = int64_t(std::floor(p.z / cell)) + dz;
        return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791);
    };
    std::unordered_multimap<int64_t, size_t> grid;
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        const TriangleIndex& t = mesh.triangles[i];
        const Point3d &p0 = mesh.vertices[size_t(t.i0)], &p1 = mesh.vertices[size_t(t.i1)],
                      &p2 = mesh.vertices[size_t(t.i2)];
        const Point3d centroid{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3,
                               (p0.z + p1.z + p2.z) / 3};
        grid.emplace(key(centroid, 0, 0, 0), i);
    }
    int64_t near = 0;
    for (const Point3d& s : surface.samples) {
        bool found = false;
        for (int dx = -2; dx <= 2 && !found; ++dx)
            for (int dy = -2; dy <= 2 && !found; ++dy)
                for (int dz = -2; dz <= 2 && !found; ++dz) {
                    auto range = grid.equal_range(key(s, dx, dy, dz));
                    for (auto it = range.first; it != range.second && !found; ++it) {
                        const TriangleIndex& t = mesh.triangles[it->second];
                        found = pointTriangleDistance(s, mesh.vertices[size_t(t.i0)],
                                                      mesh.vertices[size_t(t.i1)],
                                                      mesh.vertices[size_t(t.i2)]) <= within;
                    }
                }
        near += found;
    }
    a.coverage = surface.samples.empty() ? 0.0 : double(near) / double(surface.samples.size());
    return a;
}

// Share of the points whose normal lies on the side of the true one.
inline double outwardShare(const std::vector<Point3d>& points, const std::vector<Point3d>& normals,
                           const Surface& s) {
    int64_t outward = 0;
    for (size_t i = 0; i < points.size(); ++i) outward += dot(normals[i], s.normal(points[i])) > 0;
    return points.empty() ? 0.0 : double(outward) / double(points.size());
}

// Largest distance of a boundary edge's midpoint from the faces of the
// points' box: where the box cuts the surface open.
inline double boundaryOffBox(const Mesh& m, const std::vector<Point3d>& points) {
    Point3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const Point3d& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    double worst = 0;
    for (const auto& [a, b] : boundaryEdges(m)) {
        const Point3d &p = m.vertices[size_t(a)], &q = m.vertices[size_t(b)];
        const Point3d mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
        worst = std::max(worst, std::min({mid.x - lo.x, hi.x - mid.x, mid.y - lo.y, hi.y - mid.y,
                                          mid.z - lo.z, hi.z - mid.z}));
    }
    return worst;
}

// Share of the triangles wound counter-clockwise seen from outside.
inline double woundOutward(const Mesh& m, const Surface& s) {
    int64_t outward = 0;
    for (const TriangleIndex& t : m.triangles) {
        const Point3d &p0 = m.vertices[size_t(t.i0)], &p1 = m.vertices[size_t(t.i1)],
                      &p2 = m.vertices[size_t(t.i2)];
        const Point3d centroid{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3,
                               (p0.z + p1.z + p2.z) / 3};
        outward += dot(faceNormal(m, t), s.normal(centroid)) > 0;
    }
    return m.triangles.empty() ? 0.0 : double(outward) / double(m.triangles.size());
}

}  // namespace meshing_scene
