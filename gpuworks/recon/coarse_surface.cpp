/*
 * Supplies the pieces of a coarse surface: the slice's sparse points, a spread-out choice of
 * cameras and the triangles between the points. Taking the points changes the slice, since it
 * moves them out, so a second call falls back to GlobRes; the other two functions work on their
 * arguments alone.
 */
#include "coarse_surface.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "delaunay.h"
#include "point_transforms.h"
#include "reconData.h"

namespace {

constexpr double kNearest = 0.1;

float distanceTo(const Point3f& p, const Point3f& c) {
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3f asFloat(const Point3d& p) {
    return Point3f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

}  // namespace

std::vector<Point3d> takeCoarsePoints(sliceData& slice, float inlierShare) {
    std::vector<Point3d> points = std::move(slice.bpData);
    // A moved-from vector has no guaranteed content, so it is cleared explicitly.
    slice.bpData.clear();
    slice.bpDataColor.clear();
    if (!points.empty()) return points;
    // The limit is a fraction and not rounded: 10 entries with a share of 0.25 give 2.5, so k = 0,
    // 1 and 2 are taken.
    const float limit = static_cast<float>(slice.GlobRes.size()) * inlierShare;
    for (size_t k = 0; k < slice.GlobRes.size() && static_cast<float>(k) < limit; ++k)
        points.push_back(slice.GlobRes[k]);
    return points;
}

std::vector<int> selectCameras(const std::vector<camRecord>& cameras) {
    const int n = static_cast<int>(cameras.size());
    std::vector<Point3d> d;
    for (const camRecord& c : cameras) d.push_back(unitVector(c.centre));
    auto cosine = [&](int i, int j) { return d[i].x * d[j].x + d[i].y * d[j].y + d[i].z * d[j].z; };
    // Starting at 1 keeps a cosine that rounds slightly above 1 out of the acos for theta.
    float m = 1.0f;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) m = std::min(m, static_cast<float>(cosine(i, j)));
    std::vector<int> selected;
    if (n == 0) return selected;
    // Directions at 0, 0.03 and 0.3 radians in one plane give theta = 0.3 * 0.9 / 3 = 0.09, so
    // cameras 0 and 2 are selected and camera 1 is passed over.
    const float theta = static_cast<float>(std::acos(static_cast<double>(m)) * 0.9 / n);
    selected.push_back(0);
    for (int k = 1; k < n; ++k) {
        const bool apart = std::all_of(selected.begin(), selected.end(), [&](int s) {
            return !(std::acos(static_cast<float>(cosine(k, s))) < theta);
        });
        if (apart) selected.push_back(k);
    }
    return selected;
}

std::vector<Point3f> coarseTriangles(const std::vector<Point3d>& points,
                                     const Matrix<double>& projection, const Point3d& centre,
                                     int64_t clockMicroseconds) {
    std::vector<Point3f> lifted;
    lifted.reserve(points.size());
    // Each point gives one lifted entry, without skipping, so the triangle indices can be used on
    // points directly.
    for (const Point3d& p : points) {
        const Point3d q = projectPoint(projection, p);
        // On this paraboloid the lower faces of the convex hull are the Delaunay triangles of the
        // (u, v) positions.
        lifted.push_back(Point3f{static_cast<float>(q.x), static_cast<float>(q.y),
                                 static_cast<float>(q.x * q.x + q.y * q.y)});
    }
    HullSentinel sentinel;
    std::vector<TriangleIndex> triangles;
    delaunay2DAtClock(sentinel, lifted, triangles, false, clockMicroseconds);
    const int count = static_cast<int>(points.size());
    const Point3f c = asFloat(centre);
    std::vector<Point3f> vertices;
    for (const TriangleIndex& t : triangles) {
        const int ids[3] = {t.i0, t.i1, t.i2};
        // Indices outside the point list have no position to look up, so their triangles go before
        // the array access.
        if (std::any_of(ids, ids + 3, [&](int i) { return i < 0 || i >= count; })) continue;
        const Point3f v[3] = {asFloat(points[t.i0]), asFloat(points[t.i1]), asFloat(points[t.i2])};
        // One near vertex is enough to drop the triangle: distances 0.05, 3 and 4 give 0.05, which
        // is not above 0.1.
        const float nearest =
            std::min({distanceTo(v[0], c), distanceTo(v[1], c), distanceTo(v[2], c)});
        if (!(static_cast<double>(nearest) > kNearest)) continue;
        vertices.insert(vertices.end(), v, v + 3);
    }
    return vertices;
}
