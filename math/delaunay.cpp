#include "delaunay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

#include "exact_predicates.h"
#include "radix_sort.h"
#include "rng.h"
#include "strict_lower_hull.h"
#include "triangulation_check.h"
#include "triangulation_repair.h"

namespace {

// Offsets of the float form, full width of the uniform range per coordinate.
constexpr double kJitterX = 1.673452e-05;
constexpr double kJitterY = 3.1234134e-05;
constexpr double kJitterZ = 2.7812281828e-05;
const char* const kNoTriangulation = "delaunay2D: no triangulation of the points found";
// How far ahead the pass over the finished faces fetches the points it reads.
constexpr size_t kFetchAhead = 16;

template <typename P>
bool isFinite(const P& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

struct Amplitudes {
    double x, y, z;
};

// Indices, in increasing order, of the finite points to hull.
template <typename P>
std::vector<int32_t> pointsToHull(const std::vector<P>& points) {
    std::vector<int32_t> kept;
    for (size_t i = 0; i < points.size(); ++i)
        if (isFinite(points[i])) kept.push_back(int32_t(i));
    return kept;
}

// orderedBits with both zeros alike, as the comparisons of doubles take them.
uint64_t comparedBits(double v) { return orderedBits(v == 0 ? 0.0 : v); }

// The finite points in increasing x, then y, of points at the same (x, y)
// only the one of lowest z (the first of them on equal z), the only one that
// can be on the lower hull. `repeatsX` tells whether two finite points share
// an x.
std::vector<int32_t> distinctPositions(const std::vector<Point3d>& points, bool& repeatsX) {
    struct Keyed {
        uint64_t x, y;
        int32_t index;
    };
    std::vector<Keyed> sorted, scratch;
    sorted.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        if (isFinite(points[i]))
            sorted.push_back(
                Keyed{comparedBits(points[i].x), comparedBits(points[i].y), int32_t(i)});
    // Stable, so each position's points stay in the callers' order.
    radixSort(sorted, scratch, 16, [](const Keyed& k, int b) {
        return unsigned(b < 8 ? k.y >> (8 * b) : k.x >> (8 * b - 64)) & 0xffu;
    });
    repeatsX = false;
    std::vector<int32_t> kept;
    kept.reserve(sorted.size());
    for (size_t first = 0, last; first < sorted.size(); first = last) {
        const Keyed& at = sorted[first];
        size_t lowest = first;
        for (last = first + 1;
             last < sorted.size() && sorted[last].x == at.x && sorted[last].y == at.y; ++last)
            if (points[sorted[last].index].z < points[sorted[lowest].index].z) lowest = last;
        if (last - first > 1 || (first > 0 && sorted[first - 1].x == at.x)) repeatsX = true;
        kept.push_back(sorted[lowest].index);
    }
    return kept;
}

// Turn of the triangle p, c, q in the caller's coordinates: for floats the
// sign of twice its area in single precision, for doubles the exact sign.
int turnSign(const Point3f& p, const Point3f& c, const Point3f& q) {
    const float d = (p.x - c.x) * (c.y - q.y) - (p.y - c.y) * (c.x - q.x);
    return (d > 0) - (d < 0);
}
int turnSign(const Point3d& p, const Point3d& c, const Point3d& q) {
    return orientationSign(p.x, p.y, c.x, c.y, q.x, q.y);
}

// Working coordinates of the points to hull (`hulled`, from pointsToHull):
// the caller's, each moved by one draw of `rng` scaled to its amplitude (x,
// y and z drawn in that order per point), given to store(i, x, y, z) for
// hulled[i] in turn.
template <typename P, typename Store>
void workingPoints(const std::vector<P>& points, const std::vector<int32_t>& hulled, RngState* rng,
                   Amplitudes a, Store&& store) {
    auto offset = [&](double amplitude) {
        return rng ? (rngNext(*rng) * 0x1p-32 - 0.5) * amplitude : 0.0;
    };
    for (size_t i = 0; i < hulled.size(); ++i) {
        const P& p = points[hulled[i]];
        const long double x = static_cast<long double>(p.x) + offset(a.x);
        const long double y = static_cast<long double>(p.y) + offset(a.y);
        const long double z = static_cast<long double>(static_cast<double>(p.z) + offset(a.z));
        store(int(i), x, y, z);
    }
}

// Working storage of one call: one record per point to hull, the event
// arrays A and B (2n entries each, in one block), and the caller's index of
// each record.
class HullWorkspace {
public:
    template <typename P>
    HullWorkspace(HullSentinel& s, const std::vector<P>& points)
        : sentinel(s), source(pointsToHull(points)) {
        records.resize(source.size());
        sortedSource.resize(source.size());
        events.assign(4 * records.size(), s.nilPtr);
    }

    int size() const { return int(records.size()); }
    const std::vector<int32_t>& hulled() const { return source; }
    int32_t pointIndex(int record) const { return sortedSource[record]; }
    int32_t pointIndex(const HullPoint* r) const { return pointIndex(int(r - records.data())); }

    // The working coordinates (workingPoints), laid out in the order of the
    // hull's sorted list (increasing x, the later point first on equal x),
    // so that every half the hull merges lies in one block of memory.
    template <typename P>
    void fill(const std::vector<P>& points, RngState* rng, Amplitudes a) {
        workingPoints(points, source, rng, a,
                      [&](int i, long double x, long double y, long double z) {
                          records[i].x = x;
                          records[i].y = y;
                          records[i].z = z;
                      });
        std::vector<int32_t> origin;
        hullSort(sentinel, records.data(), size(), origin);
        for (int k = 0; k < size(); ++k) sortedSource[k] = source[origin[k]];
    }

    // Builds one hull. False when the events overflow, or when
    // asked for distinct x and two records share one.
    bool build(bool requireDistinctX) {
        std::fill(events.begin(), events.end(), sentinel.nilPtr);
        hullLink(sentinel, records.data(), size());
        HullPoint* list = records.data();
        if (requireDistinctX)
            for (const HullPoint* p = list; p->next != sentinel.nilPtr; p = p->next)
                if (!(p->x < p->next->x)) return false;
        return hullBuild(sentinel, list, size(), events.data(), events.data() + 2 * size());
    }

    void negateZ() {
        for (HullPoint& w : records) w.z = -w.z;
    }

    // Replays the events from the start, one toggle each; every event with
    // two neighbours is a face. Lower hull faces are stored turning left in
    // the caller's coordinates, upper ones turning right. With `dropFlat`,
    // faces of zero area there (slivers the working coordinates gave a
    // collinear run) are left out.
    template <typename P>
    void replay(const std::vector<P>& points, HullSide side, bool dropFlat,
                std::vector<TriangleIndex>& out) const {
        const HullPoint* nil = sentinel.nilPtr;
        for (HullPoint* const* e = events.data(); *e != nil; ++e) {
            HullPoint* c = *e;
            if (c->prev != nil && c->next != nil) {
                const int32_t ip = pointIndex(c->prev), ic = pointIndex(c),
                              iq = pointIndex(c->next);
                const int turn = turnSign(points[ip], points[ic], points[iq]);
                const bool swap = side == HullSide::upper ? turn > 0 : turn < 0;
                if (turn != 0 || !dropFlat)
                    out.push_back(swap ? TriangleIndex{ic, ip, iq} : TriangleIndex{ip, ic, iq});
            }
            hullToggle(c);
        }
    }

private:
    HullSentinel& sentinel;
    std::vector<int32_t> source;
    std::vector<int32_t> sortedSource;  // the point of each record
    std::vector<HullPoint> records;
    std::vector<HullPoint*> events;
};

// The float form takes the faces from `first` on as they come. The double
// form checks them in the caller's coordinates and mends them there when
// they cover the hull's polygon but are not yet that side of the hull.
bool acceptSide(std::vector<TriangleIndex>&, size_t, const std::vector<Point3f>&,
                const HullWorkspace&, HullSide) {
    return true;
}
bool acceptSide(std::vector<TriangleIndex>& out, size_t first, const std::vector<Point3d>& points,
                const HullWorkspace& ws, HullSide side) {
    const HullCheck check =
        checkHullTriangulation(out.data() + first, out.size() - first, points, ws.hulled(), side);
    if (!check.covers) return false;
    if (check.convex && check.leftOut.empty()) return true;
    std::vector<TriangleIndex> faces(out.begin() + first, out.end());
    if (!repairHullTriangulation(faces, points, check.leftOut, side)) return false;
    out.resize(first);
    out.insert(out.end(), faces.begin(), faces.end());
    return true;
}

// Lower hull, then the upper one when asked, into out. The double form asks
// for distinct working x and leaves out faces flat in the caller's
// coordinates.
template <typename P>
bool triangulate(HullWorkspace& ws, const std::vector<P>& points, bool upperHull,
                 std::vector<TriangleIndex>& out) {
    constexpr bool isDouble = std::is_same<P, Point3d>::value;
    out.clear();
    for (HullSide side : {HullSide::lower, HullSide::upper}) {
        if (side == HullSide::upper) {
            if (!upperHull) break;
            ws.negateZ();
        }
        const size_t first = out.size();
        if (!ws.build(isDouble)) return false;
        ws.replay(points, side, isDouble, out);
        if (!acceptSide(out, first, points, ws, side)) return false;
    }
    return true;
}

// The lower hull of the working points by exact insertion, stored as the
// merge stores its faces: the vertices in increasing working x, the first two
// swapped where they turn right in single precision. False when the points
// are not in strict general position (strict_lower_hull.h).
bool floatLowerHullByInsertion(const std::vector<Point3f>& points, int64_t clockMicroseconds,
                               std::vector<TriangleIndex>& out) {
    const std::vector<int32_t> hulled = pointsToHull(points);
    RngState rng;
    rngSeedFromMicroseconds(rng, clockMicroseconds);
    std::vector<SplitPoint> working(hulled.size());
    bool split = true;
    workingPoints(points, hulled, &rng, Amplitudes{kJitterX, kJitterY, kJitterZ},
                  [&](int i, long double x, long double y, long double z) {
                      split = splitPoint(ExtendedPoint{x, y, z}, working[i]) && split;
                  });
    if (!split || !strictLowerHull(std::move(working), out)) return false;
    // Every point finite: the places are the caller's indices.
    const bool all = hulled.size() == points.size();
    for (size_t k = 0; k < out.size(); ++k) {
        if (k + kFetchAhead < out.size()) {
            const TriangleIndex& f = out[k + kFetchAhead];
            for (int32_t i : {f.i0, f.i1, f.i2}) __builtin_prefetch(&points[all ? i : hulled[i]]);
        }
        TriangleIndex& t = out[k];
        const int32_t ip = all ? t.i0 : hulled[t.i0], ic = all ? t.i1 : hulled[t.i1],
                      iq = all ? t.i2 : hulled[t.i2];
        const bool swap = turnSign(points[ip], points[ic], points[iq]) < 0;
        t = swap ? TriangleIndex{ic, ip, iq} : TriangleIndex{ip, ic, iq};
    }
    return true;
}

}  // namespace

void delaunay2DAtClock(HullSentinel& s, const std::vector<Point3f>& points,
                       std::vector<TriangleIndex>& out, bool upperHull, int64_t clockMicroseconds) {
    // In strict general position the lower hull of the working points is
    // unique, and the merge finds it in this order.
    if (!upperHull && floatLowerHullByInsertion(points, clockMicroseconds, out)) return;
    delaunay2DAtClockByMerge(s, points, out, upperHull, clockMicroseconds);
}

void delaunay2DAtClockByMerge(HullSentinel& s, const std::vector<Point3f>& points,
                              std::vector<TriangleIndex>& out, bool upperHull,
                              int64_t clockMicroseconds) {
    out.clear();
    HullWorkspace ws(s, points);
    if (ws.size() == 0) return;
    RngState rng;
    rngSeedFromMicroseconds(rng, clockMicroseconds);
    ws.fill(points, &rng, Amplitudes{kJitterX, kJitterY, kJitterZ});
    out.reserve(2 * points.size());
    if (!triangulate(ws, points, upperHull, out)) {
        out.clear();
        throw kNoTriangulation;
    }
}

void delaunay2D(HullSentinel& s, const std::vector<Point3f>& points,
                std::vector<TriangleIndex>& out, bool upperHull) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    delaunay2DAtClock(s, points, out, upperHull,
                      std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void delaunay2D(HullSentinel& s, const std::vector<Point3d>& points,
                std::vector<TriangleIndex>& out, bool upperHull) {
    if (!upperHull && strictLowerHull(points, out)) return;
    delaunay2DByMerge(s, points, out, upperHull);
}

void delaunay2DByMerge(HullSentinel& s, const std::vector<Point3d>& points,
                       std::vector<TriangleIndex>& out, bool upperHull) {
    out.clear();
    // Equal x fails the merge at once, so the lower hull alone checks for
    // it first (the exact build needs the points sorted anyway).
    bool repeatsX = false;
    std::vector<int32_t> byPosition;
    if (!upperHull) byPosition = distinctPositions(points, repeatsX);
    if (!repeatsX) {
        HullWorkspace ws(s, points);
        if (ws.size() < 3) return;
        out.reserve(2 * points.size());
        ws.fill(points, nullptr, Amplitudes{0, 0, 0});
        if (triangulate(ws, points, upperHull, out)) return;
        if (upperHull) byPosition = distinctPositions(points, repeatsX);
    }
    // Not in general position: again in exact arithmetic, with one point of
    // each position.
    std::vector<char> kept(points.size(), 0);
    for (int32_t i : byPosition) kept[i] = 1;
    std::vector<int32_t> distinct;
    distinct.reserve(byPosition.size());
    for (size_t i = 0; i < points.size(); ++i)
        if (kept[i]) distinct.push_back(int32_t(i));
    out = buildHullTriangulation(points, distinct, byPosition, HullSide::lower);
    if (!upperHull || out.empty()) return;
    const std::vector<TriangleIndex> upper =
        buildHullTriangulation(points, distinct, byPosition, HullSide::upper);
    out.insert(out.end(), upper.begin(), upper.end());
}
