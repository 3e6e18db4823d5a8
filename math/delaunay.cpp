#include "delaunay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "rng.h"
#include "triangulation_check.h"

namespace {

// Offsets of the float form, full width of the uniform range per coordinate.
constexpr double kJitterX = 1.673452e-05;
constexpr double kJitterY = 3.1234134e-05;
constexpr double kJitterZ = 2.7812281828e-05;
// Perturbation of the double form relative to the points' extent, and its
// fixed clock reading.
constexpr double kPerturbation = 1e-8;
constexpr int64_t kPerturbationClock = 0;

const char* const kNoTriangulation = "delaunay2D: no triangulation of the points found";

template <typename P>
bool isFinite(const P& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

struct Amplitudes {
    double x, y, z;
};

// Indices, in increasing order, of the finite points to hull; with
// `oneOfEachPosition`, of points at the same (x, y) only the one of lowest z
// (the first of them on equal z), the only one that can be on the lower hull.
template <typename P>
std::vector<int32_t> pointsToHull(const std::vector<P>& points, bool oneOfEachPosition) {
    std::vector<int32_t> kept;
    for (size_t i = 0; i < points.size(); ++i)
        if (isFinite(points[i])) kept.push_back(int32_t(i));
    if (!oneOfEachPosition) return kept;
    std::sort(kept.begin(), kept.end(), [&](int32_t a, int32_t b) {
        const P &p = points[a], &q = points[b];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        return p.z < q.z || (p.z == q.z && a < b);
    });
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [&](int32_t a, int32_t b) {
                               return points[a].x == points[b].x && points[a].y == points[b].y;
                           }),
               kept.end());
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Working storage of one call: one record per point to hull, the event
// arrays A and B (2n entries each, in one block), and the map from records
// to the caller's indices (empty when every point is hulled).
class HullWorkspace {
public:
    template <typename P>
    HullWorkspace(HullSentinel& s, const std::vector<P>& points, bool oneOfEachPosition = false)
        : sentinel(s), source(pointsToHull(points, oneOfEachPosition)) {
        if (source.size() == points.size()) source.clear();
        records.resize(source.empty() ? points.size() : source.size());
        events.assign(4 * records.size(), s.nilPtr);
    }

    int size() const { return int(records.size()); }
    int32_t pointIndex(int record) const { return source.empty() ? record : source[record]; }
    int32_t pointIndex(const HullPoint* r) const { return pointIndex(int(r - records.data())); }

    // Working coordinates: the caller's, each moved by one draw of `rng`
    // scaled to its amplitude (x, y and z drawn in that order per point).
    template <typename P>
    void fill(const std::vector<P>& points, RngState* rng, Amplitudes a) {
        auto offset = [&](double amplitude) {
            return rng ? (rngNext(*rng) * 0x1p-32 - 0.5) * amplitude : 0.0;
        };
        for (int i = 0; i < size(); ++i) {
            const P& p = points[pointIndex(i)];
            HullPoint& w = records[i];
            w.x = static_cast<long double>(p.x) + offset(a.x);
            w.y = static_cast<long double>(p.y) + offset(a.y);
            w.z = static_cast<long double>(static_cast<double>(p.z) + offset(a.z));
        }
    }

    // Working coordinates for a rebuild in general position. First an exact
    // change of frame that keeps every lower-hull face: (x, y) taken about
    // the centre c of the bounding box and z - 2 c.(x, y) + |c|^2, so that
    // points lifted far from the origin become lifted about it. Then offsets
    // of kPerturbation times the extent in x and y and times its square in
    // z, from a generator on a fixed clock reading. The offsets must stay
    // well above the square root of the predicates' precision (about 3e-10
    // of the extent) and well below the squared spacing of the points.
    template <typename P>
    void fillPerturbed(const std::vector<P>& points) {
        long double lo[2] = {HULL_INF, HULL_INF}, hi[2] = {-HULL_INF, -HULL_INF};
        for (int i = 0; i < size(); ++i) {
            const P& p = points[pointIndex(i)];
            lo[0] = std::min<long double>(lo[0], p.x);
            hi[0] = std::max<long double>(hi[0], p.x);
            lo[1] = std::min<long double>(lo[1], p.y);
            hi[1] = std::max<long double>(hi[1], p.y);
        }
        const long double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
        const double extent = static_cast<double>(std::max(hi[0] - lo[0], hi[1] - lo[1]));
        const double xy = kPerturbation * extent, z = kPerturbation * extent * extent;
        RngState rng;
        rngSeedFromMicroseconds(rng, kPerturbationClock);
        auto offset = [&](double amplitude) { return (rngNext(rng) * 0x1p-32 - 0.5) * amplitude; };
        for (int i = 0; i < size(); ++i) {
            const P& p = points[pointIndex(i)];
            HullPoint& w = records[i];
            w.x = (p.x - cx) + offset(xy);
            w.y = (p.y - cy) + offset(xy);
            w.z = (p.z - 2 * cx * p.x - 2 * cy * p.y + cx * cx + cy * cy) + offset(z);
        }
    }

    // Sorts and builds one hull. False when the events overflow, or when
    // asked for distinct x and two records share one.
    bool build(bool requireDistinctX) {
        std::fill(events.begin(), events.end(), sentinel.nilPtr);
        HullPoint* list = hullSort(sentinel, records.data(), size());
        if (requireDistinctX)
            for (const HullPoint* p = list; p->next != sentinel.nilPtr; p = p->next)
                if (!(p->x < p->next->x)) return false;
        return hullBuild(sentinel, list, size(), events.data(), events.data() + 2 * size());
    }

    void negateZ() {
        for (HullPoint& w : records) w.z = -w.z;
    }

    // Working (x, y) by the caller's index; unused entries are never read.
    template <typename P>
    std::vector<PlanarPoint> planar(const std::vector<P>& points) const {
        std::vector<PlanarPoint> at(points.size(), PlanarPoint{0, 0});
        for (int i = 0; i < size(); ++i) at[pointIndex(i)] = PlanarPoint{records[i].x, records[i].y};
        return at;
    }

    // Replays the events from the start, one toggle each; every event with
    // two neighbours is a face. Lower hull faces are stored with d >= 0,
    // upper ones with d <= 0, d computed in the caller's precision.
    template <typename P>
    void replay(const std::vector<P>& points, bool upper, std::vector<TriangleIndex>& out) const {
        const HullPoint* nil = sentinel.nilPtr;
        for (HullPoint* const* e = events.data(); *e != nil; ++e) {
            HullPoint* c = *e;
            if (c->prev != nil && c->next != nil) {
                const int32_t ip = pointIndex(c->prev), ic = pointIndex(c), iq = pointIndex(c->next);
                const P &pp = points[ip], &pc = points[ic], &pq = points[iq];
                const auto d = (pp.x - pc.x) * (pc.y - pq.y) - (pp.y - pc.y) * (pc.x - pq.x);
                const bool swap = upper ? d > 0 : d < 0;
                out.push_back(swap ? TriangleIndex{ic, ip, iq} : TriangleIndex{ip, ic, iq});
            }
            hullToggle(c);
        }
    }

    // True when every working (x, y) lies on one line.
    bool collinear() const {
        const HullPoint& first = records[0];
        const HullPoint* far = &first;
        long double reach = 0;
        for (const HullPoint& w : records) {
            const long double r = std::fabs(w.x - first.x) + std::fabs(w.y - first.y);
            if (r > reach) {
                reach = r;
                far = &w;
            }
        }
        for (const HullPoint& w : records)
            if ((far->x - first.x) * (w.y - first.y) != (w.x - first.x) * (far->y - first.y))
                return false;
        return true;
    }

private:
    HullSentinel& sentinel;
    std::vector<int32_t> source;
    std::vector<HullPoint> records;
    std::vector<HullPoint*> events;
};

// Lower hull, then the upper one when asked, into out; the double form also
// checks that each is a triangulation in the working coordinates.
template <typename P>
bool triangulate(HullWorkspace& ws, const std::vector<P>& points, bool upperHull, bool checked,
                 std::vector<TriangleIndex>& out) {
    out.clear();
    if (!ws.build(checked)) return false;
    ws.replay(points, false, out);
    const std::vector<PlanarPoint> at = checked ? ws.planar(points) : std::vector<PlanarPoint>();
    if (checked && !isConvexTriangulation(out.data(), out.size(), at))
        return false;
    if (!upperHull) return true;
    const size_t lower = out.size();
    ws.negateZ();
    if (!ws.build(checked)) return false;
    ws.replay(points, true, out);
    return !checked || isConvexTriangulation(out.data() + lower, out.size() - lower, at);
}

}  // namespace

void delaunay2DAtClock(HullSentinel& s, const std::vector<Point3f>& points,
                       std::vector<TriangleIndex>& out, bool upperHull, int64_t clockMicroseconds) {
    out.clear();
    HullWorkspace ws(s, points);
    if (ws.size() == 0) return;
    RngState rng;
    rngSeedFromMicroseconds(rng, clockMicroseconds);
    ws.fill(points, &rng, Amplitudes{kJitterX, kJitterY, kJitterZ});
    out.reserve(2 * points.size());
    if (!triangulate(ws, points, upperHull, false, out)) {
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
    out.clear();
    HullWorkspace ws(s, points);
    if (ws.size() < 3) return;
    out.reserve(2 * points.size());
    ws.fill(points, nullptr, Amplitudes{0, 0, 0});
    if (triangulate(ws, points, upperHull, true, out)) return;
    out.clear();
    if (ws.collinear()) return;
    // Copies of one position would become clusters too tight for the
    // predicates; only the lowest of each takes part in the rebuild.
    HullWorkspace distinct(s, points, true);
    distinct.fillPerturbed(points);
    if (triangulate(distinct, points, upperHull, true, out)) return;
    out.clear();
    throw kNoTriangulation;
}
