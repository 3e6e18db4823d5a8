#include "delaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "exact_predicates.h"
#include "rng.h"
#include "support/output_digest.h"
#include "triangle_normal.h"

namespace {

constexpr int64_t kClock = 1766750000123456;  // a fixed clock reading for the float form

struct Planar {
    double x, y;
};

template <typename P>
std::vector<P> lifted(const std::vector<Planar>& xy) {
    std::vector<P> points;
    for (const Planar& q : xy) {
        P p;
        p.x = decltype(p.x)(q.x);
        p.y = decltype(p.y)(q.y);
        p.z = p.x * p.x + p.y * p.y;  // single precision for Point3f, as the corner step lifts
        points.push_back(p);
    }
    return points;
}

std::vector<TriangleIndex> triangulate(const std::vector<Point3f>& points, bool upper) {
    HullSentinel s;
    std::vector<TriangleIndex> out;
    delaunay2DAtClock(s, points, out, upper, kClock);
    return out;
}

std::vector<TriangleIndex> triangulate(const std::vector<Point3d>& points, bool upper) {
    HullSentinel s;
    std::vector<TriangleIndex> out;
    delaunay2D(s, points, out, upper);
    return out;
}

struct Working {
    long double x, y, z;
};

// The coordinates the hull works on. For Point3f this restates the jitter:
// a generator on the published parameters plus the clock, seed 1, and per
// point three draws scaled to the x, y and z amplitudes.
std::vector<Working> working(const std::vector<Point3f>& points) {
    RngState rng;
    rngSeedFromMicroseconds(rng, kClock);
    auto offset = [&](double amplitude) { return (rngNext(rng) * 0x1p-32 - 0.5) * amplitude; };
    std::vector<Working> w;
    for (const Point3f& p : points) {
        const double ox = offset(1.673452e-05), oy = offset(3.1234134e-05),
                     oz = offset(2.7812281828e-05);
        w.push_back(
            Working{(long double)p.x + ox, (long double)p.y + oy, (long double)(double(p.z) + oz)});
    }
    return w;
}

std::vector<Working> working(const std::vector<Point3d>& points) {
    std::vector<Working> w;
    for (const Point3d& p : points) w.push_back(Working{p.x, p.y, p.z});
    return w;
}

template <typename P>
double area2(const std::vector<P>& p, int a, int b, int c) {
    return (double(p[a].x) - p[b].x) * (double(p[b].y) - p[c].y) -
           (double(p[a].y) - p[b].y) * (double(p[b].x) - p[c].x);
}

// y-slope of the plane through three working points: twice the circumcentre's y.
long double slope(const std::vector<Working>& w, const TriangleIndex& t) {
    const Working &p = w[t.i0], &q = w[t.i1], &r = w[t.i2];
    return ((q.x - p.x) * (r.z - p.z) - (r.x - p.x) * (q.z - p.z)) /
           ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
}

// Strict convex hull of the distinct points (monotone chain), counter-clockwise.
std::vector<Planar> convexHull(std::vector<Planar> pts) {
    std::sort(pts.begin(), pts.end(), [](const Planar& a, const Planar& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const Planar& o, const Planar& a, const Planar& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Planar> hull(2 * pts.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    return hull;
}

// Distinct positions on the boundary of the strict convex hull `hull`:
// its corners and the points on its edges.
int boundaryPointCount(const std::vector<Planar>& hull, const std::vector<Planar>& pts) {
    std::set<std::pair<double, double>> onBoundary;
    for (const Planar& p : pts)
        for (size_t i = 0; i < hull.size(); ++i) {
            const Planar &a = hull[i], &b = hull[(i + 1) % hull.size()];
            if (orientationSign(a.x, a.y, b.x, b.y, p.x, p.y) == 0 && std::min(a.x, b.x) <= p.x &&
                p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y))
                onBoundary.insert({p.x, p.y});
        }
    return int(onBoundary.size());
}

// The circumcircle test on the points as lifted by the caller: for exact
// lifting z = x * x + y * y it is the incircle determinant of d against the
// counter-clockwise a, b, c. Divided by its permanent, so rounding of the
// lifted z (floats far from the origin) shows as a relative error; positive
// when d lies inside the circle, i.e. below the plane of a, b, c.
template <typename P>
double relativeIncircle(const P& a, const P& b, const P& c, const P& d) {
    const double ax = double(a.x) - d.x, ay = double(a.y) - d.y, az = double(a.z) - d.z;
    const double bx = double(b.x) - d.x, by = double(b.y) - d.y, bz = double(b.z) - d.z;
    const double cx = double(c.x) - d.x, cy = double(c.y) - d.y, cz = double(c.z) - d.z;
    const double det =
        az * (bx * cy - by * cx) - bz * (ax * cy - ay * cx) + cz * (ax * by - ay * bx);
    const double perm = std::fabs(az) * (std::fabs(bx * cy) + std::fabs(by * cx)) +
                        std::fabs(bz) * (std::fabs(ax * cy) + std::fabs(ay * cx)) +
                        std::fabs(cz) * (std::fabs(ax * by) + std::fabs(ay * bx));
    return perm > 0 ? det / perm : 0.0;
}

struct PointSet {
    std::string name;
    std::vector<Planar> xy;
    bool general = false;  // distinct, no three collinear, no four cocircular
    bool collinear = false;
    bool farGrid = false;  // far from the origin, where float lifting rounds z
};

std::vector<Planar> randomPoints(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    std::vector<Planar> pts(n);
    for (Planar& p : pts) p = Planar{coordinate(rng), coordinate(rng)};
    return pts;
}

std::vector<Planar> grid(int nx, int ny, double offset, double step = 1.0) {
    std::vector<Planar> pts;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) pts.push_back(Planar{offset + i * step, offset + j * step});
    std::shuffle(pts.begin(), pts.end(), std::mt19937(nx * 31 + ny));
    return pts;
}

std::vector<PointSet> pointSets() {
    std::vector<PointSet> sets;
    for (int n : {3, 4, 10, 100, 2560, 20000})
        sets.push_back({"random " + std::to_string(n), randomPoints(n, n), true});
    std::vector<Planar> line, vertical;
    for (int i = 0; i < 12; ++i) {
        line.push_back(Planar{double((i * 7) % 12), 2.0 * ((i * 7) % 12) + 1});
        vertical.push_back(Planar{5.0, double((i * 5) % 12)});
    }
    sets.push_back({"collinear", line, false, true});
    sets.push_back({"collinear vertical", vertical, false, true});
    std::vector<Planar> duplicates = randomPoints(200, 7);
    for (int i = 0; i < 20; ++i) duplicates.push_back(duplicates[i * 9]);
    sets.push_back({"with duplicates", duplicates});
    for (auto [n, w, h] : {std::tuple<int, int, int>{60, 4, 4}, {200, 6, 5}, {500, 9, 9}}) {
        std::mt19937 rng(n);
        std::vector<Planar> pts;  // many copies of each position, collinear runs
        for (int i = 0; i < n; ++i) pts.push_back(Planar{double(rng() % w), double(rng() % h)});
        sets.push_back(
            {std::to_string(n) + " on a " + std::to_string(w) + "x" + std::to_string(h) + " grid",
             pts});
    }
    sets.push_back({"grid 3x3", grid(3, 3, 0)});
    sets.push_back({"grid 10x10", grid(10, 10, 0)});
    sets.push_back({"grid 100x100", grid(100, 100, 0)});
    sets.push_back({"grid 30x30 at 3000", grid(30, 30, 3000), false, false, true});
    sets.push_back({"grid 100x100 at 5000", grid(100, 100, 5000), false, false, true});
    sets.push_back({"no points", {}});
    sets.push_back({"one point", {{1, 2}}});
    sets.push_back({"two points", {{1, 2}, {3, 5}}});
    return sets;
}

using Edge = std::pair<int, int>;

template <typename P>
void checkLowerHull(const PointSet& c, const std::vector<P>& pts,
                    const std::vector<TriangleIndex>& tris) {
    constexpr bool isFloat = std::is_same<P, Point3f>::value;
    const int n = int(pts.size());
    if (n < 3 || (c.collinear && !isFloat)) {
        EXPECT_TRUE(tris.empty());
        return;
    }
    const std::vector<Working> w = working(pts);
    std::set<Edge> directed;
    std::map<Edge, int> undirected;
    std::set<int> vertices;
    int degenerate = 0;
    for (size_t k = 0; k < tris.size(); ++k) {
        const TriangleIndex& t = tris[k];
        const int v[3] = {t.i0, t.i1, t.i2};
        for (int i : v) ASSERT_TRUE(i >= 0 && i < n) << "triangle " << k;
        const double d = area2(pts, t.i0, t.i1, t.i2);
        if (isFloat) {
            EXPECT_GE(d, 0.0) << "triangle " << k;
        } else {
            EXPECT_EQ(orientationSign(pts[t.i0].x, pts[t.i0].y, pts[t.i1].x, pts[t.i1].y,
                                      pts[t.i2].x, pts[t.i2].y),
                      1)
                << "triangle " << k;
        }
        // i2 is the vertex of largest working x (for Point3d, of largest x,
        // ties either way)
        if (isFloat) {
            EXPECT_GT(w[t.i2].x, std::max(w[t.i0].x, w[t.i1].x)) << "triangle " << k;
        } else {
            EXPECT_GE(pts[t.i2].x, std::max(pts[t.i0].x, pts[t.i1].x)) << "triangle " << k;
        }
        if (isFloat && k > 0) {
            EXPECT_GE(slope(w, t), slope(w, tris[k - 1])) << "triangle " << k;
        }
        for (int e = 0; e < 3; ++e) {
            const int a = v[e], b = v[(e + 1) % 3];
            if (d != 0) {
                EXPECT_TRUE(directed.insert({a, b}).second) << "directed edge twice";
            }
            ++undirected[{std::min(a, b), std::max(a, b)}];
            vertices.insert(a);
        }
        degenerate += d == 0;
    }
    if (!isFloat) {
        // circumcentre y in the caller's coordinates, non-decreasing up to rounding
        const double extent = 1 + std::fabs(c.xy[0].x) + std::fabs(c.xy[0].y);
        for (size_t k = 1; k < tris.size(); ++k)
            if (area2(pts, tris[k].i0, tris[k].i1, tris[k].i2) != 0 &&
                area2(pts, tris[k - 1].i0, tris[k - 1].i1, tris[k - 1].i2) != 0) {
                EXPECT_GE(double(slope(w, tris[k])), double(slope(w, tris[k - 1])) - 1e-6 * extent)
                    << "triangle " << k;
            }
    }
    if (c.collinear) return;

    // Boundary edges: on the convex hull, covering its perimeter once.
    std::vector<Planar> distinct;
    for (const P& p : pts) distinct.push_back(Planar{double(p.x), double(p.y)});
    const std::vector<Planar> hull = convexHull(distinct);
    double perimeter = 0, boundaryLength = 0, scale = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Planar &a = hull[i], &b = hull[(i + 1) % hull.size()];
        perimeter += std::hypot(b.x - a.x, b.y - a.y);
        scale = std::max({scale, std::fabs(a.x), std::fabs(a.y)});
    }
    int boundary = 0;
    for (const auto& [edge, count] : undirected) {
        EXPECT_LE(count, 2) << edge.first << "-" << edge.second;
        if (count != 1) continue;
        ++boundary;
        const Planar a = distinct[edge.first], b = distinct[edge.second];
        boundaryLength += std::hypot(b.x - a.x, b.y - a.y);
        bool left = false, right = false;
        for (const Planar& h : hull) {
            const double side = (b.x - a.x) * (h.y - a.y) - (b.y - a.y) * (h.x - a.x);
            left |= side > 1e-9 * scale * scale;
            right |= side < -1e-9 * scale * scale;
        }
        EXPECT_FALSE(left && right)
            << "boundary edge inside the hull: " << edge.first << "-" << edge.second;
    }
    EXPECT_NEAR(boundaryLength, perimeter, 1e-9 * perimeter);
    EXPECT_EQ(tris.size() + 2 + boundary, 2 * vertices.size()) << "not one triangulated disc";
    if (!isFloat) {
        // Every point of the hull's boundary on it, one vertex per position.
        std::set<std::pair<double, double>> positions;
        for (const Planar& p : distinct) positions.insert({p.x, p.y});
        EXPECT_EQ(boundary, boundaryPointCount(hull, distinct));
        EXPECT_EQ(vertices.size(), positions.size());
        EXPECT_EQ(degenerate, 0);
    }

    if (c.general) {
        EXPECT_EQ(int(vertices.size()), n);
        EXPECT_EQ(int(tris.size()), 2 * n - 2 - int(hull.size()));
        EXPECT_EQ(degenerate, 0);
    }
    // Far from the origin the float lifting rounds z by units: points drop
    // off the hull and circles bulge, so those grids stop here.
    if (isFloat && c.farGrid) return;

    // Every point is a vertex, or an identical copy of it is: the lifted z
    // is not recomputed after the offsets, so one copy can lie above the hull.
    std::set<std::pair<double, double>> used;
    for (int i : vertices) used.insert({double(pts[i].x), double(pts[i].y)});
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(used.count({double(pts[i].x), double(pts[i].y)})) << "point " << i << " unused";

    // Empty circumcircles, edge by edge: the far vertex of each neighbour
    // lies outside (local Delaunay on a triangulation is global Delaunay);
    // for Point3d exactly, on the caller's lifted points.
    std::map<Edge, int> opposite;  // directed edge -> vertex opposite it
    for (const TriangleIndex& t : tris) {
        if (area2(pts, t.i0, t.i1, t.i2) == 0) continue;
        const int v[3] = {t.i0, t.i1, t.i2};
        for (int e = 0; e < 3; ++e) opposite[{v[e], v[(e + 1) % 3]}] = v[(e + 2) % 3];
    }
    for (const auto& [edge, far] : opposite) {
        const auto twin = opposite.find({edge.second, edge.first});
        if (twin == opposite.end()) continue;
        const int from = edge.first, to = edge.second, beyond = twin->second;
        if (isFloat) {
            EXPECT_LE(relativeIncircle(pts[from], pts[to], pts[far], pts[beyond]), 1e-4)
                << "edge " << from << "-" << to;
        } else {
            auto at = [&](int i) {
                return Point3d{double(pts[i].x), double(pts[i].y), double(pts[i].z)};
            };
            EXPECT_LE(planeSideSign(at(from), at(to), at(far), at(beyond)), 0)
                << "edge " << from << "-" << to;
        }
    }
}

template <typename P>
void checkPointSet(const PointSet& c) {
    const std::vector<P> pts = lifted<P>(c.xy);
    const std::vector<TriangleIndex> lower = triangulate(pts, false);
    checkLowerHull(c, pts, lower);

    const std::vector<TriangleIndex> both = triangulate(pts, true);
    ASSERT_GE(both.size(), lower.size());
    for (size_t k = 0; k < lower.size(); ++k) {
        EXPECT_EQ(both[k].i0, lower[k].i0);
        EXPECT_EQ(both[k].i1, lower[k].i1);
        EXPECT_EQ(both[k].i2, lower[k].i2);
    }
    for (size_t k = lower.size(); k < both.size(); ++k)
        EXPECT_LE(area2(pts, both[k].i0, both[k].i1, both[k].i2), 0.0) << "upper triangle " << k;
    if (c.general) {
        EXPECT_EQ(int(both.size()), 2 * int(pts.size()) - 4);
    }
}

TEST(Delaunay2D, PropertiesOnPointSetsForBothPrecisions) {
    for (const PointSet& c : pointSets()) {
        {
            SCOPED_TRACE(c.name + " (Point3f)");
            checkPointSet<Point3f>(c);
        }
        {
            SCOPED_TRACE(c.name + " (Point3d)");
            checkPointSet<Point3d>(c);
        }
    }
}

TEST(Delaunay2D, SmallDegenerateSetsAlwaysTriangulate) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 300; ++trial) {
        PointSet c;
        c.name = "trial " + std::to_string(trial);
        const int n = 3 + int(rng() % 40), w = 1 + int(rng() % 5), h = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i) c.xy.push_back(Planar{double(rng() % w), double(rng() % h)});
        const Planar a = c.xy[0];
        const Planar b = *std::max_element(c.xy.begin(), c.xy.end(), [&](Planar p, Planar q) {
            return std::hypot(p.x - a.x, p.y - a.y) < std::hypot(q.x - a.x, q.y - a.y);
        });
        c.collinear = std::all_of(c.xy.begin(), c.xy.end(), [&](Planar p) {
            return (p.x - a.x) * (b.y - a.y) == (p.y - a.y) * (b.x - a.x);
        });
        SCOPED_TRACE(c.name);
        checkPointSet<Point3d>(c);
        checkPointSet<Point3f>(c);
        if (HasFailure()) break;
    }
}

// Lattice points with i, j >= 0 and i + j <= n: runs of n + 1 on each side.
std::vector<Planar> latticeTriangle(int n) {
    std::vector<Planar> pts;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i + j <= n; ++i) pts.push_back(Planar{double(i), double(j)});
    std::shuffle(pts.begin(), pts.end(), std::mt19937(n));
    return pts;
}

// The 20 lattice points at distance 25 from the origin, all on one circle.
std::vector<Planar> latticeCircle() {
    std::vector<Planar> pts;
    for (int x = -25; x <= 25; ++x)
        for (int y = -25; y <= 25; ++y)
            if (x * x + y * y == 625) pts.push_back(Planar{double(x), double(y)});
    return pts;
}

// Eleven points on y = 2x + 1 with distinct integer x, the edge of a
// quadrilateral, and random points well inside it: distinct x throughout.
std::vector<Planar> slantedRunWithDistinctX() {
    std::vector<Planar> pts = {{3.25, -4}, {12.5, 0}};
    for (int x = 0; x <= 10; ++x) pts.push_back(Planar{double(x), 2.0 * x + 1});
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> x(4.0, 8.0), y(2.0, 6.0);
    for (int i = 0; i < 40; ++i) pts.push_back(Planar{x(rng), y(rng)});
    return pts;
}

// 2000 points stepped round a circle of radius 1000 about (1e4, 1e4) so
// that the second lap falls 1e-4 short of the first: near pairs, all on the hull.
std::vector<Planar> circleTwiceRound() {
    std::vector<Planar> pts;
    for (int i = 0; i < 2000; ++i) {
        const double a = i * 0.0062831852;
        pts.push_back(Planar{1e4 + 1000 * std::cos(a), 1e4 + 1000 * std::sin(a)});
    }
    return pts;
}

// A 30 x 30 grid with 50 pairs of points `gap` apart in x inside it.
std::vector<Planar> gridWithNearPairs(double gap) {
    std::vector<Planar> pts = grid(30, 30, 0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coordinate(0.5, 28.5);
    for (int i = 0; i < 50; ++i) {
        const Planar p{coordinate(rng), coordinate(rng)};
        pts.push_back(p);
        pts.push_back(Planar{p.x + gap, p.y});
    }
    return pts;
}

TEST(Delaunay2D, DoubleFormTriangulatesGridsOffsetGridsAndCollinearRuns) {
    struct Case {
        std::string name;
        std::vector<Planar> xy;
        int lower, upper;  // triangles: 2V - 2 - B below; hull corners - 2 above
    };
    std::vector<Planar> circleAndCentre = latticeCircle();
    circleAndCentre.push_back(Planar{0, 0});
    const Case cases[] = {
        {"grid 50x50", grid(50, 50, 0), 4802, 2},
        {"grid 2x2", grid(2, 2, 0), 2, 2},
        {"grid 2x7", grid(2, 7, 0), 12, 2},
        {"grid 40x40 at -77.25", grid(40, 40, -77.25), 3042, 2},
        {"grid 30x30 at 0.1 (offsets rounded)", grid(30, 30, 0.1), 1682, 2},
        {"grid 25x25 at 1e6", grid(25, 25, 1e6), 1152, 2},
        {"grid 20x20 in steps of 0.1 at 0.3", grid(20, 20, 0.3, 0.1), 722, 2},
        {"lattice triangle of side 20", latticeTriangle(20), 400, 1},
        {"slanted run with distinct x", slantedRunWithDistinctX(), 91, 2},
        {"lattice circle", latticeCircle(), 18, 18},
        {"lattice circle and its centre", circleAndCentre, 20, 18},
        {"circle twice round", circleTwiceRound(), 1998, 1998},
        {"grid with pairs 1e-3 apart", gridWithNearPairs(1e-3), 1882, 2},
        {"grid with pairs 1e-5 apart", gridWithNearPairs(1e-5), 1882, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point3d> pts = lifted<Point3d>(c.xy);
        const std::vector<TriangleIndex> lower = triangulate(pts, false);
        EXPECT_EQ(int(lower.size()), c.lower);
        checkLowerHull(PointSet{c.name, c.xy}, pts, lower);
        const std::vector<TriangleIndex> both = triangulate(pts, true);
        EXPECT_EQ(int(both.size()) - int(lower.size()), c.upper);
        for (size_t k = lower.size(); k < both.size(); ++k)
            EXPECT_EQ(orientationSign(pts[both[k].i0].x, pts[both[k].i0].y, pts[both[k].i1].x,
                                      pts[both[k].i1].y, pts[both[k].i2].x, pts[both[k].i2].y),
                      -1)
                << "upper triangle " << k;
    }
}

// Points a few units in the last place off one line: the exact turn decides
// between one triangle, stored turning left, and none.
TEST(Delaunay2D, NearlyCollinearTriplesTurnLeftOrGiveNoTriangle) {
    std::mt19937 rng(3);
    auto near = [&](double v, double unit) { return v + double(rng() % 64) * unit; };
    int plainSignWrong = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::vector<Planar> xy = {{near(0.5, 0x1p-53), near(0.5, 0x1p-53)},
                                        {near(12, 0x1p-49), near(12, 0x1p-49)},
                                        {near(24, 0x1p-49), near(24, 0x1p-49)}};
        const std::vector<Point3d> pts = lifted<Point3d>(xy);
        const int turn = orientationSign(xy[0].x, xy[0].y, xy[1].x, xy[1].y, xy[2].x, xy[2].y);
        const double plain = area2(pts, 0, 1, 2);
        plainSignWrong += (plain > 0) - (plain < 0) != turn;
        const std::vector<TriangleIndex> tris = triangulate(pts, false);
        if (turn == 0) {
            EXPECT_TRUE(tris.empty()) << "trial " << trial;
            continue;
        }
        ASSERT_EQ(tris.size(), 1u) << "trial " << trial;
        const TriangleIndex& t = tris[0];
        EXPECT_EQ(
            orientationSign(xy[t.i0].x, xy[t.i0].y, xy[t.i1].x, xy[t.i1].y, xy[t.i2].x, xy[t.i2].y),
            1)
            << "trial " << trial;
        EXPECT_EQ(t.i2, 2) << "trial " << trial;
    }
    EXPECT_GT(plainSignWrong, 0) << "the cases are too easy to tell";
}

using Face = std::array<int, 3>;

// Faces of one side of the hull by brute force: the triples, turning left
// in (x, y), with no point strictly below their plane (above, for the upper
// side); vertices sorted, for points with no four on one plane.
std::set<Face> hullFacesByBruteForce(const std::vector<Point3d>& p, bool upper) {
    std::set<Face> faces;
    const int n = int(p.size());
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c) {
                const int turn = orientationSign(p[a].x, p[a].y, p[b].x, p[b].y, p[c].x, p[c].y);
                if (turn == 0) continue;
                const int i = turn > 0 ? b : c, j = turn > 0 ? c : b;  // a, i, j turn left
                bool face = true;
                for (int d = 0; d < n && face; ++d)
                    face = planeSideSign(p[a], p[i], p[j], p[d]) * (upper ? -1 : 1) <= 0;
                if (face) faces.insert(Face{a, b, c});
            }
    return faces;
}

std::set<Face> sortedFaces(std::vector<TriangleIndex>::const_iterator first,
                           std::vector<TriangleIndex>::const_iterator last) {
    std::set<Face> faces;
    for (; first != last; ++first) {
        Face f{first->i0, first->i1, first->i2};
        std::sort(f.begin(), f.end());
        faces.insert(f);
    }
    return faces;
}

// Heights that are no lifting, over points in general position: the
// faces of the hull itself, below and above.
TEST(Delaunay2D, DoubleFormFindsTheHullOfPointsAtAnyHeight) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> height(0.0, 100.0);
    std::vector<Point3d> pts;
    for (const Planar& q : randomPoints(40, 29)) pts.push_back(Point3d{q.x, q.y, height(rng)});
    const std::vector<TriangleIndex> both = triangulate(pts, true);
    const std::set<Face> lower = hullFacesByBruteForce(pts, false);
    ASSERT_GE(both.size(), lower.size());
    const auto upperStart = both.begin() + std::ptrdiff_t(lower.size());
    EXPECT_EQ(sortedFaces(both.begin(), upperStart), lower);
    EXPECT_EQ(sortedFaces(upperStart, both.end()), hullFacesByBruteForce(pts, true));
    for (auto t = both.begin(); t != both.end(); ++t)
        EXPECT_EQ(orientationSign(pts[t->i0].x, pts[t->i0].y, pts[t->i1].x, pts[t->i1].y,
                                  pts[t->i2].x, pts[t->i2].y),
                  t < upperStart ? 1 : -1);
}

// The same over a grid, which the double form builds in exact arithmetic:
// the triangles cover the square once, and no point lies below them.
TEST(Delaunay2D, DoubleFormLeavesNoPointBelowItsSurfaceOverAGrid) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> height(0.0, 100.0);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Point3d> pts;
        for (const Planar& q : grid(7, 7, 0)) pts.push_back(Point3d{q.x, q.y, height(rng)});
        const std::vector<TriangleIndex> tris = triangulate(pts, false);
        std::set<Edge> directed;
        double area = 0;
        for (const TriangleIndex& t : tris) {
            const Point3d &a = pts[t.i0], &b = pts[t.i1], &c = pts[t.i2];
            ASSERT_EQ(orientationSign(a.x, a.y, b.x, b.y, c.x, c.y), 1);
            area += area2(pts, t.i0, t.i1, t.i2) / 2;
            for (Edge e : {Edge{t.i0, t.i1}, Edge{t.i1, t.i2}, Edge{t.i2, t.i0}})
                EXPECT_TRUE(directed.insert(e).second) << "directed edge twice";
            for (const Point3d& p : pts) {
                const bool over = orientationSign(a.x, a.y, b.x, b.y, p.x, p.y) >= 0 &&
                                  orientationSign(b.x, b.y, c.x, c.y, p.x, p.y) >= 0 &&
                                  orientationSign(c.x, c.y, a.x, a.y, p.x, p.y) >= 0;
                EXPECT_FALSE(over && planeSideSign(a, b, c, p) > 0)
                    << "(" << p.x << ", " << p.y << ") below a triangle";
            }
        }
        EXPECT_EQ(area, 36.0);  // the 6 x 6 square, in half units exactly
    }
}

template <typename P>
std::vector<P> points3(std::initializer_list<Planar> xy) {
    return lifted<P>(std::vector<Planar>(xy));
}

TEST(Delaunay2D, EmptiesTheOutputOnEveryCall) {
    const TriangleIndex stale{7, 8, 9};
    for (size_t n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        std::vector<Planar> xy;
        for (size_t i = 0; i < n; ++i) xy.push_back(Planar{double(i), 2.0 * i * i});
        HullSentinel s;
        std::vector<TriangleIndex> out(3, stale);
        delaunay2D(s, lifted<Point3f>(xy), out, true);
        EXPECT_TRUE(out.empty());
        out.assign(3, stale);
        delaunay2D(s, lifted<Point3d>(xy), out, true);
        EXPECT_TRUE(out.empty());
    }
}

TEST(Delaunay2D, ThreePointsGiveOneTriangleEndingAtTheLargestX) {
    const auto xy = {Planar{4, 0}, Planar{0, 1}, Planar{2, 5}};
    for (const auto& tris :
         {triangulate(points3<Point3f>(xy), false), triangulate(points3<Point3d>(xy), false)}) {
        ASSERT_EQ(tris.size(), 1u);
        EXPECT_EQ(tris[0].i2, 0);
        EXPECT_GT(area2(points3<Point3d>(xy), tris[0].i0, tris[0].i1, tris[0].i2), 0.0);
    }
}

TEST(Delaunay2D, CollinearTriple) {
    const auto xy = {Planar{1, 1}, Planar{0, 0}, Planar{2, 2}};
    EXPECT_TRUE(triangulate(points3<Point3d>(xy), false).empty());
    // The float form's offsets lift the line into a sliver, stored as
    // (left neighbour, event point, right neighbour).
    const auto tris = triangulate(points3<Point3f>(xy), false);
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0].i0, 1);
    EXPECT_EQ(tris[0].i1, 0);
    EXPECT_EQ(tris[0].i2, 2);
}

TEST(Delaunay2D, IdenticalPointsAreSeparated) {
    // A square with its centre given twice.
    const auto xy = {Planar{0, 0}, Planar{2, 0}, Planar{2, 2},
                     Planar{0, 2}, Planar{1, 1}, Planar{1, 1}};
    for (bool isFloat : {true, false}) {
        SCOPED_TRACE(isFloat ? "Point3f" : "Point3d");
        const auto tris = isFloat ? triangulate(points3<Point3f>(xy), false)
                                  : triangulate(points3<Point3d>(xy), false);
        std::set<int> used;
        std::map<Edge, int> edges;
        for (const TriangleIndex& t : tris) {
            used.insert({t.i0, t.i1, t.i2});
            for (Edge e : {Edge{t.i0, t.i1}, Edge{t.i1, t.i2}, Edge{t.i2, t.i0}})
                ++edges[{std::min(e.first, e.second), std::max(e.first, e.second)}];
        }
        // Both copies of the centre when both lie on the hull, else one.
        EXPECT_TRUE(used.count(4) || used.count(5));
        const size_t v = used.size();
        EXPECT_EQ(tris.size(), 2 * v - 2 - 4);
        for (const auto& [edge, count] : edges) EXPECT_LE(count, 2);
    }
}

TEST(Delaunay2D, NonFinitePointsTakePartInNoTriangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Planar> xy = randomPoints(50, 3);
    const std::vector<Planar> finite = xy;
    xy.insert(xy.begin() + 10, Planar{nan, 1});
    xy.insert(xy.begin() + 20, Planar{inf, 1});
    xy.push_back(Planar{1, -inf});
    auto expected = [&](std::vector<TriangleIndex> tris) {
        for (TriangleIndex& t : tris)  // finite list index -> index with the inserts
            for (int32_t* i : {&t.i0, &t.i1, &t.i2}) *i += (*i >= 10) + (*i >= 19);
        return tris;
    };
    {
        SCOPED_TRACE("Point3d");
        const auto tris = triangulate(lifted<Point3d>(xy), false);
        const auto reference = expected(triangulate(lifted<Point3d>(finite), false));
        ASSERT_EQ(tris.size(), reference.size());
        for (size_t k = 0; k < tris.size(); ++k) {
            EXPECT_EQ(tris[k].i0, reference[k].i0);
            EXPECT_EQ(tris[k].i1, reference[k].i1);
            EXPECT_EQ(tris[k].i2, reference[k].i2);
        }
    }
    {
        SCOPED_TRACE("Point3f");
        const auto tris = triangulate(lifted<Point3f>(xy), true);
        EXPECT_EQ(int(tris.size()), 2 * 50 - 4);
        for (const TriangleIndex& t : tris)
            for (int i : {t.i0, t.i1, t.i2}) EXPECT_TRUE(i != 10 && i != 20 && i != 52) << i;
    }
}

bool sameTriangles(const std::vector<TriangleIndex>& a, const std::vector<TriangleIndex>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const TriangleIndex& x, const TriangleIndex& y) {
                                                  return x.i0 == y.i0 && x.i1 == y.i1 &&
                                                         x.i2 == y.i2;
                                              });
}

TEST(Delaunay2D, ClockReadingFixesTheFloatResult) {
    const auto pts = lifted<Point3f>(grid(12, 12, 0));
    EXPECT_TRUE(sameTriangles(triangulate(pts, false), triangulate(pts, false)));
    HullSentinel s;
    std::vector<TriangleIndex> now;
    delaunay2D(s, pts, now, false);  // the wall clock: some valid triangulation
    std::map<Edge, int> edges;
    for (const TriangleIndex& t : now)
        for (Edge e : {Edge{t.i0, t.i1}, Edge{t.i1, t.i2}, Edge{t.i2, t.i0}})
            ++edges[{std::min(e.first, e.second), std::max(e.first, e.second)}];
    for (const auto& [edge, count] : edges) EXPECT_LE(count, 2);
}

TEST(Delaunay2D, ThreadsWithOwnSentinelsMatchOneThread) {
    const auto floats = lifted<Point3f>(randomPoints(2560, 11));
    const auto doubles = lifted<Point3d>(grid(40, 40, 500));
    const auto floatReference = triangulate(floats, false);
    const auto doubleReference = triangulate(doubles, false);
    std::vector<TriangleIndex> results[2][2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                results[t][0] = triangulate(floats, false);
                results[t][1] = triangulate(doubles, false);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_TRUE(sameTriangles(results[t][0], floatReference)) << t;
        EXPECT_TRUE(sameTriangles(results[t][1], doubleReference)) << t;
    }
}

TEST(HullSort, SortsByXWithTheLaterOfEqualXFirst) {
    HullSentinel s;
    const long double xs[] = {3, 1, 2, 1, 0, 2, 5};
    std::vector<HullPoint> records;
    for (long double x : xs) records.push_back(HullPoint{x, 0, x * 10, nullptr, nullptr});
    std::vector<int32_t> origin;
    hullSort(s, records.data(), int(records.size()), origin);
    EXPECT_EQ(origin, (std::vector<int32_t>{4, 3, 1, 5, 2, 0, 6}));
    // The records moved with their coordinates and are linked in array order.
    const HullPoint* p = records.data();
    for (size_t k = 0; k < records.size(); ++k, p = p->next) {
        ASSERT_EQ(p, &records[k]);
        EXPECT_EQ(p->x, xs[origin[k]]);
        EXPECT_EQ(p->z, xs[origin[k]] * 10);
    }
    EXPECT_EQ(p, s.nilPtr);
}

TEST(VectorHelpers, NormalizeAndTriangleNormal) {
    HullSentinel s;
    struct Case {
        const char* name;
        Point3d v, expected;
    };
    const Case cases[] = {{"zero stays zero", {0, 0, 0}, {0, 0, 0}},
                          {"3-4-5", {3, 4, 0}, {0.6, 0.8, 0}},
                          {"below the floor stays short", {1e-4, 0, 0}, {0.316227766, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Point3f f{float(c.v.x), float(c.v.y), float(c.v.z)};
        Point3d d = c.v;
        normalize3(s, f);
        normalize3(s, d);
        EXPECT_NEAR(f.x, c.expected.x, 1e-6);
        EXPECT_NEAR(f.y, c.expected.y, 1e-6);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6);
        EXPECT_NEAR(d.y, c.expected.y, 1e-6);
        EXPECT_EQ(d.z, 0.0);
    }
    Point3f n;
    const Point3f& r = triangleNormal(s, Point3f{0, 0, 0}, Point3f{1, 0, 0}, Point3f{0, 1, 0}, n);
    EXPECT_EQ(&r, &n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 1.0f);
    Point3d nd;
    triangleNormal(s, Point3d{0, 0, 0}, Point3d{0, 2, 0}, Point3d{0, 0, 3}, nd);
    EXPECT_EQ(nd.x, 6.0);
}

}  // namespace

namespace {

// Points of the kinds the triangulation meets: uniform over a frame,
// clusters, integer corners with a few duplicates, and a ring; and sets
// that keep the event times' bounds open; each also with its upper hull.
std::vector<Planar> recordedSet(const std::string& kind, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Planar> xy;
    std::uniform_real_distribution<double> x(0, 640), y(0, 480), spread(-4, 4);
    if (kind == "uniform")
        for (int i = 0; i < n; ++i) xy.push_back({x(rng), y(rng)});
    if (kind == "clusters")
        for (int i = 0; i < n; ++i) {
            const double cx = 80.0 * (i % 7), cy = 60.0 * (i % 5);
            xy.push_back({cx + spread(rng), cy + spread(rng)});
        }
    if (kind == "corners")
        for (int i = 0; i < n; ++i) xy.push_back({std::floor(x(rng)), std::floor(y(rng))});
    if (kind == "ring")
        for (int i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * i / n;
            xy.push_back({320 + 200 * std::cos(a), 240 + 200 * std::sin(a)});
        }
    // Nearly cocircular, far from the origin, and at scales whose products
    // leave double's range.
    std::uniform_real_distribution<double> nudge(-1e-9, 1e-9);
    if (kind == "near ring")
        for (int i = 0; i < n; ++i) {
            const double a = 6.283185307179586 * i / n;
            xy.push_back({320 + 200 * std::cos(a) + nudge(rng), 240 + 200 * std::sin(a)});
        }
    const double scale = kind == "tiny" ? 1e-100 : kind == "huge" ? 1e100 : 1.0;
    const double shift = kind == "offset" ? 1e5 : 0.0;
    if (kind == "offset" || kind == "tiny" || kind == "huge")
        for (int i = 0; i < n; ++i) xy.push_back({x(rng) * scale + shift, y(rng) * scale + shift});
    return xy;
}

}  // namespace

// The triangles of both forms, in their order, as the extended-precision
// event build gave them before the predicates' speed work.
TEST(Delaunay2D, RecordedTrianglesOfUniformClusteredCornerAndRingSets) {
    struct Case {
        const char* kind;
        int n;
        uint64_t doubleDigest, floatDigest;
    };
    const Case cases[] = {{"uniform", 3000, 12032983284712933885ULL, 3045818995291297093ULL},
                          {"uniform", 20000, 4999957347856954705ULL, 10135805992154753041ULL},
                          {"clusters", 2000, 14150398747292461980ULL, 7943078218661969328ULL},
                          {"corners", 3000, 16017302599461034744ULL, 3956647406674004857ULL},
                          {"ring", 500, 5666150297896713702ULL, 16450643338450309854ULL},
                          {"near ring", 400, 12931475481176580309ULL, 10753439395973113636ULL},
                          {"offset", 3000, 12032983284712933885ULL, 13755492440682064500ULL},
                          {"tiny", 2000, 15481207331733533310ULL, 3138720862743894134ULL},
                          {"huge", 2000, 15481207331733533310ULL, 11753875096244137027ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.n));
        const std::vector<Planar> xy = recordedSet(c.kind, c.n, 17);
        OutputDigest d, f;
        for (bool upper : {false, true}) {
            d.add(triangulate(lifted<Point3d>(xy), upper));
            f.add(triangulate(lifted<Point3f>(xy), upper));
        }
        EXPECT_EQ(d.value, c.doubleDigest);
        EXPECT_EQ(f.value, c.floatDigest);
    }
}

namespace {

// Double-form sets the merge cannot take: the exact build decides them, and
// where four points share a circle its history picks the diagonal. Drawn
// from the generator's raw output only (no library distributions).
std::vector<Point3d> degenerateSet(const std::string& kind, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Point3d> p;
    auto add = [&](double x, double y, double weight) {
        p.push_back(Point3d{x, y, x * x + y * y + weight});
    };
    if (kind == "grid" || kind == "weighted grid")
        for (int j = 0; j < 60; ++j)
            for (int i = 0; i < 60; ++i) add(i, j, kind == "grid" ? 0 : double(rng() % 3));
    if (kind == "columns")
        for (int i = 0; i < 3000; ++i) {
            const double y = (rng() % 480000) / 1000.0;  // drawn first
            add(0.5 * (rng() % 64), y, 0);
        }
    if (kind == "heights")
        for (int i = 0; i < 3000; ++i) {
            const double x = rng() % 640, y = rng() % 480;
            p.push_back(Point3d{x, y, double(rng() % 1000)});
        }
    if (kind == "lines")
        for (int i = 0; i < 2000; ++i) {
            const double x = rng() % 20;
            add(x, 0.5 * x + rng() % 3, 0);
        }
    if (kind == "nudged grid")
        for (int j = 0; j < 50; ++j)
            for (int i = 0; i < 50; ++i) add(i + (rng() % 9) * 0x1p-40, j, 0);
    if (kind == "large grid")
        for (int j = 0; j < 180; ++j)
            for (int i = 0; i < 180; ++i) add(i, j, 0);
    // A fifth of the points twice, the copy at the same height or one above.
    if (kind == "grid with repeats")
        for (int j = 0; j < 40; ++j)
            for (int i = 0; i < 40; ++i) {
                add(i, j, 0);
                if ((i + j) % 5 == 0) add(i, j, double(rng() % 2));
            }
    // Steps of 2^-30 far from the origin: exact differences, heights rounded.
    if (kind == "fine offset grid")
        for (int j = 0; j < 40; ++j)
            for (int i = 0; i < 40; ++i) add(1e6 + i * 0x1p-30, 3e5 + j * 0x1p-30, 0);
    // Negative coordinates, every other zero of x and y a negative one.
    if (kind == "signed zeros")
        for (int j = -12; j <= 12; ++j)
            for (int i = -12; i <= 12; ++i) {
                const double x = i == 0 && j % 2 ? -0.0 : i, y = j == 0 && i % 2 ? -0.0 : j;
                add(x, y, 0);
            }
    // Products beyond double's range and below it.
    if (kind == "huge grid" || kind == "tiny grid")
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 30; ++i) {
                const double unit = kind == "huge grid" ? 1e120 : 1e-120;
                add(i * unit, j * unit, 0);
            }
    for (size_t i = p.size(); i > 1; --i) std::swap(p[i - 1], p[rng() % i]);
    return p;
}

}  // namespace

// The exact build's triangles and their order, both sides, as recorded from
// the code before the insertion build and the exact build's speed work; the
// large, repeated, offset, huge, tiny and signed-zero grids from the code
// before the grid path's speed work.
TEST(Delaunay2D, RecordedTrianglesOfGridsColumnsHeightsAndLines) {
    struct Case {
        const char* kind;
        uint64_t digest;
    };
    const Case cases[] = {
        {"grid", 12570765564811172909ULL},           {"weighted grid", 11261832539589445349ULL},
        {"columns", 10319641683141018446ULL},        {"heights", 1333877027736398602ULL},
        {"lines", 14456452496142266481ULL},          {"nudged grid", 901381683475440390ULL},
        {"large grid", 9207446302944258073ULL},      {"grid with repeats", 10295835038024329199ULL},
        {"fine offset grid", 949397197425613939ULL}, {"huge grid", 12024194130840482845ULL},
        {"tiny grid", 8934569101620097589ULL},       {"signed zeros", 8799005268464456044ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<Point3d> points = degenerateSet(c.kind, 23);
        OutputDigest d;
        for (bool upper : {false, true}) d.add(triangulate(points, upper));
        EXPECT_EQ(d.value, c.digest);
    }
}
