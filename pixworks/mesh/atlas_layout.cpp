/*
 * Unwraps a triangle mesh into one square colour atlas. Triangles are classed by the axis
 * direction their smoothed normals favour, edge-connected triangles of a class form a group, and
 * the group's flattened view becomes a patch that is scaled, placed and painted. buildAtlasLayout
 * runs the stages in a fixed order, since they hand results on through AtlasLayout: classes,
 * groups, boxes, then scale and offsets. Nothing is drawn unless packing ends with Painted.
 */
#include "atlas_layout.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "atlas_raster.h"
#include "ply_file.h"
#include "point_mapping.h"
#include "transform_compose.h"

const Point3f kViewDirections[6] = {{0, 0, 1},  {0, 0, -1}, {0, 1, 0},
                                    {0, -1, 0}, {1, 0, 0},  {-1, 0, 0}};

namespace {

constexpr int kGrowingPasses = 4;
// Texels added to a patch's truncated width and height, so that a patch without extent still asks
// for 4 x 4.
constexpr int32_t kRequestMargin = 4;

Point3f operator+(const Point3f& a, const Point3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3f operator-(const Point3f& a, const Point3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3f operator*(const Point3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Point3f cross(const Point3f& a, const Point3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Point3f& a, const Point3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Relies on i0, i1 and i2 being adjacent int32_t fields in that order; keep this layout when
// changing TriangleIndex.
const int32_t* corners(const TriangleIndex& t) { return &t.i0; }

// Mean face normals per vertex, then three smoothing passes.
std::vector<Point3f> vertex_normals(const std::vector<Point3f>& vertices,
                                    const std::vector<TriangleIndex>& triangles) {
    std::vector<Point3f> normals(vertices.size());
    std::vector<int32_t> counts(vertices.size(), 0);
    for (const TriangleIndex& t : triangles) {
        const Point3f& p0 = vertices[static_cast<size_t>(t.i0)];
        const Point3f& p1 = vertices[static_cast<size_t>(t.i1)];
        const Point3f& p2 = vertices[static_cast<size_t>(t.i2)];
        // Not normalised: the length is twice the triangle's area, so large faces weigh more in
        // the mean. Corners (0,0,0), (1,0,0), (0,1,0) give (-1,0,0) x (1,-1,0) = (0,0,1).
        const Point3f n = cross(p0 - p1, p1 - p2);
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(corners(t)[k]);
            normals[v] = normals[v] + n;
            ++counts[v];
        }
    }
    for (size_t v = 0; v < normals.size(); ++v) {
        if (counts[v] > 0) normals[v] = normals[v] * (1.0f / static_cast<float>(counts[v]));
    }
    for (int pass = 0; pass < 3; ++pass) {
        // Sums go into a copy, so a pass reads just the normals of the pass before. Nothing is
        // divided afterwards, so lengths change and longer normals weigh more in later sums.
        std::vector<Point3f> smoothed = normals;
        for (const TriangleIndex& t : triangles) {
            const Point3f mean =
                (normals[static_cast<size_t>(t.i0)] + normals[static_cast<size_t>(t.i1)] +
                 normals[static_cast<size_t>(t.i2)]) *
                0.33333334f;
            for (int k = 0; k < 3; ++k) {
                const size_t v = static_cast<size_t>(corners(t)[k]);
                smoothed[v] = smoothed[v] + mean;
            }
        }
        normals.swap(smoothed);
    }
    return normals;
}

// The direction whose dot product with `sum` is the largest, the lower class
// on ties.
int32_t direction_class(const Point3f& sum) {
    int32_t best = 0;
    float bestDot = std::max(dot(kViewDirections[0], sum), -1.0f);
    for (int32_t k = 1; k < 6; ++k) {
        const float d = dot(kViewDirections[k], sum);
        // The directions form opposite pairs, so the largest dot product is not negative, and a
        // zero sum stays in class 0. The sum (1, 3, -2) gives -2, 2, 3, -3, 1, -1 and so class 2.
        if (d > bestDot) {
            best = k;
            bestDot = d;
        }
    }
    return best;
}

// The edges of the mesh, each filed under its smaller vertex in the order
// the edges were first met, with the triangles that have it in triangle
// order; as linked lists in flat arrays.
class EdgeTable {
public:
    EdgeTable(size_t vertexCount, size_t triangleCount)
        : firstEdge(vertexCount, -1), lastEdge(vertexCount, -1) {
        // A closed mesh has 3 T / 2 edges; each triangle files itself three times.
        edges.reserve(triangleCount * 3 / 2 + 16);
        links.reserve(triangleCount * 3);
    }

    // Finds or appends the edge in the list of low, then appends the triangle to it. The smaller
    // vertex must come as low, or one edge would be filed twice and its triangles would not meet.
    // Appending at the tail keeps the order of arrival, which breaks ties in move_lone_triangles.
    void add(int32_t low, int32_t high, int32_t triangle) {
        int32_t e = firstEdge[static_cast<size_t>(low)];
        while (e >= 0 && edges[static_cast<size_t>(e)].other != high)
            e = edges[static_cast<size_t>(e)].next;
        if (e < 0) {
            e = static_cast<int32_t>(edges.size());
            edges.push_back({high, -1, -1, -1});
            int32_t& last = lastEdge[static_cast<size_t>(low)];
            if (last < 0) {
                firstEdge[static_cast<size_t>(low)] = e;
            } else {
                edges[static_cast<size_t>(last)].next = e;
            }
            last = e;
        }
        const int32_t link = static_cast<int32_t>(links.size());
        links.push_back({triangle, -1});
        Edge& edge = edges[static_cast<size_t>(e)];
        if (edge.lastLink < 0) {
            edge.firstLink = link;
        } else {
            links[static_cast<size_t>(edge.lastLink)].next = link;
        }
        edge.lastLink = link;
    }

    // Calls visit(a, b) for every pair of entries of each edge's triangle
    // list that name different triangles: vertices in order, their edges in
    // the order met, a and b in list order.
    template <class Visit>
    void forEachPair(const Visit& visit) const {
        // Pairs come out in both orders, so both triangles learn of each other: an edge shared by
        // triangles 3 and 8 gives visit(3, 8) and visit(8, 3).
        for (int32_t first : firstEdge) {
            for (int32_t e = first; e >= 0; e = edges[static_cast<size_t>(e)].next) {
                const Edge& edge = edges[static_cast<size_t>(e)];
                for (int32_t a = edge.firstLink; a >= 0; a = links[static_cast<size_t>(a)].next) {
                    const int32_t first = links[static_cast<size_t>(a)].triangle;
                    for (int32_t b = edge.firstLink; b >= 0;
                         b = links[static_cast<size_t>(b)].next) {
                        const int32_t second = links[static_cast<size_t>(b)].triangle;
                        // A triangle with a repeated corner files itself twice under one edge;
                        // comparing triangle numbers instead of links keeps it from becoming its
                        // own neighbour.
                        if (second != first) visit(first, second);
                    }
                }
            }
        }
    }

private:
    struct Edge {
        int32_t other, next, firstLink, lastLink;
    };
    struct Link {
        int32_t triangle, next;
    };
    std::vector<int32_t> firstEdge, lastEdge;
    std::vector<Edge> edges;
    std::vector<Link> links;
};

// Per triangle, the triangles sharing an edge with it (once per shared
// edge), in the order the edge table yields them: rows of one flat list.
struct Neighbours {
    // Row t spans start[t] up to start[t + 1]: three triangles with 1, 2 and 1 neighbours give 0,
    // 1, 3, 4.
    std::vector<size_t> start;  // T + 1 entries
    std::vector<int32_t> list;

    size_t count(size_t t) const { return start[t + 1] - start[t]; }
    const int32_t* begin(size_t t) const { return list.data() + start[t]; }
    const int32_t* end(size_t t) const { return list.data() + start[t + 1]; }
};

// Walks the pairs twice, to count the rows and then to fill them; both walks must yield the same
// pairs or rows would overlap. Counts are stored one place ahead, so the running sum turns them
// into row starts.
Neighbours neighbours_of(const EdgeTable& edges, size_t triangleCount) {
    Neighbours n;
    n.start.assign(triangleCount + 1, 0);
    edges.forEachPair([&](int32_t a, int32_t) { ++n.start[static_cast<size_t>(a) + 1]; });
    for (size_t t = 0; t < triangleCount; ++t) n.start[t + 1] += n.start[t];
    n.list.resize(n.start[triangleCount]);
    std::vector<size_t> fill(n.start.begin(), n.start.end() - 1);
    edges.forEachPair([&](int32_t a, int32_t b) { n.list[fill[static_cast<size_t>(a)]++] = b; });
    return n;
}

// Groups of edge-connected triangles of one class, numbered by their seed
// (the lowest triangle), by a first-in first-out flood fill.
std::vector<int32_t> flood_fill(const Neighbours& neighbours, const std::vector<int32_t>& classes,
                                int32_t& groupCount) {
    const size_t count = classes.size();
    std::vector<int32_t> group(count, -1);
    std::vector<int32_t> queue;
    queue.reserve(count);
    int32_t current = -1;
    for (size_t seed = 0; seed < count; ++seed) {
        if (group[seed] != -1) continue;
        ++current;
        const int32_t fillClass = classes[seed];
        queue.assign(1, static_cast<int32_t>(seed));
        for (size_t head = 0; head < queue.size(); ++head) {
            const size_t x = static_cast<size_t>(queue[head]);
            // Several neighbours may queue a triangle before its turn comes, so it is checked
            // again and later copies are passed over.
            if (group[x] != -1 || classes[x] != fillClass) continue;
            group[x] = current;
            for (const int32_t* y = neighbours.begin(x); y != neighbours.end(x); ++y) {
                const size_t at = static_cast<size_t>(*y);
                if (group[at] == -1 && classes[at] == fillClass) queue.push_back(*y);
            }
        }
    }
    groupCount = current + 1;
    return group;
}

// Each group of one triangle joins the largest group among its neighbours'
// groups as the flood fill numbered them (the first of equal ones), when
// that group still has a triangle.
void move_lone_triangles(std::vector<std::vector<int32_t>>& groups,
                         const std::vector<int32_t>& floodGroup, const Neighbours& neighbours) {
    // Sizes change on the way: if two lone triangles in groups 0 and 1 have just each other as
    // neighbours, the first joins group 1, which then holds two and is passed over. floodGroup is
    // not updated and may name an emptied group, but size 0 cannot exceed targetSize.
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].size() != 1) continue;
        const size_t t = static_cast<size_t>(groups[g][0]);
        size_t target = g, targetSize = 0;
        for (const int32_t* y = neighbours.begin(t); y != neighbours.end(t); ++y) {
            const size_t candidate = static_cast<size_t>(floodGroup[static_cast<size_t>(*y)]);
            if (groups[candidate].size() > targetSize) {
                target = candidate;
                targetSize = groups[candidate].size();
            }
        }
        if (target == g) continue;
        groups[target].push_back(static_cast<int32_t>(t));
        groups[g].clear();
    }
}

// 1.1 times `side`, in double, as float.
float grown_side(float side) { return static_cast<float>(static_cast<double>(side) * 1.1); }

}  // namespace

// Builds for each direction d the turn between d and +z, about the axis d x +z = (d.y, -d.x, 0).
// For (1, 0, 0) that is the axis (0, -1, 0) and a quarter turn.
std::array<Matrix<float>, 6> view_rotations() {
    std::array<Matrix<float>, 6> rotations;
    for (size_t k = 0; k < 6; ++k) {
        const Point3f& d = kViewDirections[k];
        float axisX = d.y, axisY = -d.x;
        // Along z the cross product vanishes, so the x axis stands in: (0, 0, -1) gets a half turn
        // about it, and for (0, 0, 1) the angle is 0.
        if (std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y) < 0.001) {
            axisX = 1.0f;
            axisY = 0.0f;
        }
        const float angle = std::acos(d.z / std::sqrt(dot(d, d)));
        rotations[k] = identityMatrixF(4);
        rotate3D(rotations[k], angle, axisX, axisY, 0.0f);
    }
    return rotations;
}

AtlasRules gobj_atlas_rules() { return {2048, false, false, 3}; }

AtlasRules cply_atlas_rules(int32_t side) { return {side, true, true, 4}; }

// Rotates the vertex into the group's view, drops its depth and scales it from the patch's low
// corner: q.x = 5, minCorner.x = 2, scale 100 and offset.x = 7 give 307. Needs the scale and
// offsets of a packing that ended with Painted.
Point2f AtlasLayout::texel(size_t group, const Point3f& vertex) const {
    const Point3f q = transformPointF(rotations[static_cast<size_t>(groupClass[group])], vertex);
    return {(q.x - minCorner[group].x) * scale + offset[group].x,
            (q.y - minCorner[group].y) * scale + offset[group].y};
}

void classifyTriangles(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                       const std::vector<TriangleIndex>& triangles) {
    const std::vector<Point3f> normals = vertex_normals(vertices, triangles);
    layout.triangleClass.resize(triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        const TriangleIndex& tri = triangles[t];
        layout.triangleClass[t] = direction_class(normals[static_cast<size_t>(tri.i0)] +
                                                  normals[static_cast<size_t>(tri.i1)] +
                                                  normals[static_cast<size_t>(tri.i2)]);
    }
}

void groupClassified(AtlasLayout& layout, const std::vector<TriangleIndex>& triangles,
                     size_t vertexCount) {
    EdgeTable edges(vertexCount, triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        int32_t s[3] = {triangles[t].i0, triangles[t].i1, triangles[t].i2};
        // Three exchanges sort the corners, so edges are added smaller vertex first as EdgeTable
        // needs: 7, 2, 5 becomes 2, 5, 7 and gives 2-5, 5-7 and 2-7.
        if (s[0] > s[1]) std::swap(s[0], s[1]);
        if (s[1] > s[2]) std::swap(s[1], s[2]);
        if (s[0] > s[1]) std::swap(s[0], s[1]);
        const int32_t triangle = static_cast<int32_t>(t);
        edges.add(s[0], s[1], triangle);
        edges.add(s[1], s[2], triangle);
        edges.add(s[0], s[2], triangle);
    }
    const Neighbours neighbours = neighbours_of(edges, triangles.size());
    layout.figures.neighbourCounts.fill(0);
    for (size_t t = 0; t < triangles.size(); ++t)
        ++layout.figures.neighbourCounts[std::min<size_t>(neighbours.count(t), 9)];

    int32_t groupCount = 0;
    const std::vector<int32_t> floodGroup =
        flood_fill(neighbours, layout.triangleClass, groupCount);
    layout.figures.floodGroups = static_cast<size_t>(groupCount);
    std::vector<std::vector<int32_t>> groups(static_cast<size_t>(groupCount));
    for (size_t t = 0; t < triangles.size(); ++t)
        groups[static_cast<size_t>(floodGroup[t])].push_back(static_cast<int32_t>(t));
    move_lone_triangles(groups, floodGroup, neighbours);

    layout.groups.clear();
    layout.groupClass.clear();
    for (std::vector<int32_t>& group : groups) {
        // Dropping emptied groups renumbers the rest; from here on group numbers index the
        // layout's arrays and may differ from floodGroup.
        if (group.empty()) continue;
        // Moved triangles were appended, so the first entry is still one from the flood fill and
        // carries the group's class.
        layout.groupClass.push_back(layout.triangleClass[static_cast<size_t>(group[0])]);
        layout.groups.push_back(std::move(group));
    }
}

void measurePatches(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                    const std::vector<TriangleIndex>& triangles) {
    const size_t count = layout.groups.size();
    layout.minCorner.assign(count, {});
    layout.maxCorner.assign(count, {});
    layout.offset.assign(count, {});
    layout.order.clear();
    layout.figures.groupSizes.fill(0);
    for (size_t g = 0; g < count; ++g) {
        const std::vector<int32_t>& group = layout.groups[g];
        if (group.size() < 10) ++layout.figures.groupSizes[group.size()];
        const Matrix<float>& rotation = layout.rotations[static_cast<size_t>(layout.groupClass[g])];
        // The bounds start inverted so that the first vertex replaces both; coordinates are
        // expected to stay within 1e16 in size.
        Point2f low{1e16f, 1e16f}, high{-1e16f, -1e16f};
        for (int32_t t : group) {
            for (int k = 0; k < 3; ++k) {
                const Point3f& v =
                    vertices[static_cast<size_t>(corners(triangles[static_cast<size_t>(t)])[k])];
                const Point3f q = transformPointF(rotation, v);
                low = {std::min(low.x, q.x), std::min(low.y, q.y)};
                high = {std::max(high.x, q.x), std::max(high.y, q.y)};
            }
        }
        layout.minCorner[g] = low;
        layout.maxCorner[g] = high;
        const float w = high.x - low.x, h = high.y - low.y;
        layout.order.emplace_back(std::sqrt(w * w + h * h), static_cast<int32_t>(g));
    }
    // Largest diagonal first; on equal diagonals the higher group number leads, so the order is
    // fully determined although std::sort is not stable.
    std::sort(layout.order.begin(), layout.order.end(), std::greater<std::pair<float, int32_t>>());
}

// The local side is a length in mesh units that is mapped onto the atlas's rules.side texels, so a
// larger side means a smaller scale. It starts from an estimate and grows until the patches fit.
// Needs the boxes and order from measurePatches.
void packPatches(AtlasLayout& layout, const AtlasRules& rules) {
    layout.side = rules.side;
    AtlasFigures& figures = layout.figures;
    if (layout.groups.empty()) {
        layout.outcome = AtlasOutcome::NoTriangles;
        return;
    }
    float floatArea = 0.0f, maxW = 0.0f, maxH = 0.0f;
    double doubleArea = 0.0;
    for (const auto& entry : layout.order) {
        const size_t g = static_cast<size_t>(entry.second);
        const float w = layout.maxCorner[g].x - layout.minCorner[g].x;
        const float h = layout.maxCorner[g].y - layout.minCorner[g].y;
        floatArea += w * h;
        doubleArea += static_cast<double>(w * h);
        maxW = std::max(maxW, w);
        maxH = std::max(maxH, h);
    }
    const float longest = std::max(maxW, maxH);
    float side;
    if (rules.areaSumInDouble) {
        figures.areaRoot = std::sqrt(static_cast<float>(doubleArea));
    } else {
        figures.areaRoot = std::sqrt(floatArea);
    }
    // With an area root of 2 and a longest side of 3, this branch gives 3 x 1.1 = 3.3 and the
    // other max(2.2, 3) = 3.
    if (rules.growLongestSide) {
        figures.estimate = std::max(longest, figures.areaRoot);
        side = grown_side(figures.estimate);
    } else {
        const double areaSide = std::sqrt(static_cast<double>(floatArea)) * 1.1;
        figures.estimate = std::max(static_cast<float>(areaSide), longest);
        side = figures.estimate;
    }
    // Patches without width and height lead here; the scale below would divide by zero.
    if (side == 0.0f) {
        layout.outcome = AtlasOutcome::NoExtent;
        return;
    }
    // Every patch takes at least 4 x 4 texels of the side - 2 inside the border.
    const int64_t inside = static_cast<int64_t>(rules.side - 2) * (rules.side - 2);
    // Stops before the loop when no scale can help. A side of 2048 leaves 2046 x 2046 = 4186116
    // texels, so 261632 patches of 16 texels pass this check and 261633 do not.
    if (!std::isfinite(side) ||
        static_cast<int64_t>(layout.groups.size()) * kRequestMargin * kRequestMargin > inside) {
        layout.outcome = AtlasOutcome::DoesNotFit;
        return;
    }
    for (;;) {
        PackingAttempt attempt;
        attempt.side = side;
        attempt.scale = static_cast<float>(rules.side - rules.scaleMargin) / side;
        attempt.placed = true;
        // Fresh for each attempt, as regions from a failed one would still take up room. Offsets
        // from that attempt are overwritten when a later one succeeds.
        SkylineAtlas atlas(rules.side, rules.side);
        for (const auto& entry : layout.order) {
            const size_t g = static_cast<size_t>(entry.second);
            const int32_t width =
                static_cast<int32_t>((layout.maxCorner[g].x - layout.minCorner[g].x) *
                                     attempt.scale) +
                kRequestMargin;
            const int32_t height =
                static_cast<int32_t>((layout.maxCorner[g].y - layout.minCorner[g].y) *
                                     attempt.scale) +
                kRequestMargin;
            const AtlasRegion region = atlas.getRegion(width, height);
            if (region.width != width || region.height != height) {
                attempt = {side, attempt.scale, false, width, height, region};
                break;
            }
            layout.offset[g] = {static_cast<float>(region.x - 1), static_cast<float>(region.y - 1)};
        }
        // Failed attempts are recorded too; after a success the last entry is the one whose scale
        // is taken below.
        figures.attempts.push_back(attempt);
        if (attempt.placed) break;
        // Every patch already asked for 4 x 4: no smaller scale changes a request.
        if (static_cast<int32_t>(maxW * attempt.scale) == 0 &&
            static_cast<int32_t>(maxH * attempt.scale) == 0) {
            layout.outcome = AtlasOutcome::DoesNotFit;
            return;
        }
        // For 2048 texels and a margin of 4, growing 3.3 to 3.63 lowers the scale from about 619
        // to 563. Requests shrink until the patches fit or the check above ends the loop.
        side = grown_side(side);
    }
    layout.scale = figures.attempts.back().scale;
    layout.image.assign(static_cast<size_t>(rules.side) * static_cast<size_t>(rules.side) * 3, 0);
    layout.outcome = AtlasOutcome::Painted;
}

void paintPatches(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                  const std::vector<TriangleIndex>& triangles,
                  const std::vector<Point3f>& colours) {
    for (size_t g = 0; g < layout.groups.size(); ++g) {
        for (int32_t t : layout.groups[g]) {
            const TriangleIndex& tri = triangles[static_cast<size_t>(t)];
            Point2f p[3];
            for (int k = 0; k < 3; ++k) {
                const Point2f at = layout.texel(g, vertices[static_cast<size_t>(corners(tri)[k])]);
                // The half texel is added here and not in texel, so coordinates taken from texel
                // lie 0.5 below the painted corners.
                p[k] = {at.x + 0.5f, at.y + 0.5f};
            }
            const Point3f& colour = colours[static_cast<size_t>(t)];
            const uint8_t rgb[3] = {static_cast<uint8_t>(ply_channel(colour.x) & 0xFF),
                                    static_cast<uint8_t>(ply_channel(colour.y) & 0xFF),
                                    static_cast<uint8_t>(ply_channel(colour.z) & 0xFF)};
            // The two calls pass the corners in opposite windings. A projected triangle can wind
            // either way, since smoothed normals or a move to another group may give it a view it
            // faces away from.
            rasterTriangle(p[1], p[0], p[2], layout.image.data(), layout.side, rgb);
            rasterTriangle(p[0], p[1], p[2], layout.image.data(), layout.side, rgb);
        }
    }
}

AtlasLayout buildAtlasLayout(const std::vector<Point3f>& vertices,
                             const std::vector<TriangleIndex>& triangles,
                             const std::vector<Point3f>& colours, const AtlasRules& rules) {
    AtlasLayout layout;
    classifyTriangles(layout, vertices, triangles);
    groupClassified(layout, triangles, vertices.size());
    measurePatches(layout, vertices, triangles);
    packPatches(layout, rules);
    if (layout.outcome != AtlasOutcome::Painted) return layout;
    paintPatches(layout, vertices, triangles, colours);
    growPainted(layout.image.data(), layout.side, kGrowingPasses);
    return layout;
}

// An empty text stands for success. DoesNotFit leaves the switch because its text carries numbers,
// as in "the 300000 patches do not fit in the 2048 x 2048 atlas".
std::string outcome_text(const AtlasLayout& layout) {
    switch (layout.outcome) {
        case AtlasOutcome::Painted:
            return "";
        case AtlasOutcome::NoTriangles:
            return "the mesh has no triangles";
        case AtlasOutcome::NoExtent:
            return "every patch of the mesh is a point";
        case AtlasOutcome::DoesNotFit:
            break;
    }
    const std::string side = std::to_string(layout.side);
    return "the " + std::to_string(layout.groups.size()) + " patches do not fit in the " + side +
           " x " + side + " atlas";
}
