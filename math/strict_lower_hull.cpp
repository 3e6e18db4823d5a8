#include "strict_lower_hull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "exact_predicates.h"
#include "radix_sort.h"

namespace {

// Coordinates are taken only where no product of three differences, nor the
// exact sums built from them, can overflow or underflow.
constexpr double kSmallestCoordinate = 0x1p-200, kLargestCoordinate = 0x1p200;

bool inExactRange(double c) {
    const double m = std::fabs(c);
    return m == 0 || (m >= kSmallestCoordinate && m <= kLargestCoordinate);
}

// What the predicates need of a point set: the allowance for split points'
// low parts, and the bounds that settle most signs at once.
struct SetFilter {
    SplitAllowance allowance;
    SetBound bound;
};

// The predicates on plain and split points (of either width).
int orientation(const Point3d& a, const Point3d& b, const Point3d& c, const SetFilter& f) {
    return orientationSign(a.x, a.y, b.x, b.y, c.x, c.y, f.bound.orientation);
}
template <typename S>
int orientation(const S& a, const S& b, const S& c, const SetFilter& f) {
    return orientationSign(a, b, c, f.allowance, f.bound.orientation);
}
int planeSide(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
              const SetFilter& f) {
    return planeSideSign(a, b, c, d, f.bound.planeSide);
}
template <typename S>
int planeSide(const S& a, const S& b, const S& c, const S& d, const SetFilter& f) {
    return planeSideSign(a, b, c, d, f.allowance, f.bound.planeSide);
}

// Coordinates as their exact values.
double exactX(const Point3d& p) { return p.x; }
double exactY(const Point3d& p) { return p.y; }
double exactZ(const Point3d& p) { return p.z; }
template <typename S>
long double exactX(const S& p) {
    return (long double)p.x + p.xLow;
}
template <typename S>
long double exactY(const S& p) {
    return (long double)p.y + p.yLow;
}
template <typename S>
double exactZ(const S& p) {
    return p.z;
}

// Whether p lies before q in x, exactly: rounding keeps the order of the
// extended values, and the low parts settle equal doubles.
bool beforeInX(const Point3d& p, const Point3d& q) { return p.x < q.x; }
template <typename S>
bool beforeInX(const S& p, const S& q) {
    return p.x < q.x || (p.x == q.x && p.xLow < q.xLow);
}

// The y-slope of the plane through p, q and r in extended precision, the
// expression the hull merge and the mending code evaluate.
template <typename P>
long double slope(const P& p, const P& q, const P& r) {
    const long double qx = (long double)exactX(q) - exactX(p),
                      rx = (long double)exactX(r) - exactX(p);
    return (qx * ((long double)exactZ(r) - exactZ(p)) - rx * ((long double)exactZ(q) - exactZ(p))) /
           (qx * ((long double)exactY(r) - exactY(p)) - rx * ((long double)exactY(q) - exactY(p)));
}

// Index along a Hilbert curve of side 2^bits, without branches (the
// quadrants of random points are not predictable).
uint32_t hilbertIndex(uint32_t x, uint32_t y, int bits) {
    const uint32_t all = (1u << bits) - 1;
    uint32_t d = 0;
    for (int b = bits - 1; b >= 0; --b) {
        const uint32_t rx = (x >> b) & 1, ry = (y >> b) & 1;
        d = (d << 2) | ((3 * rx) ^ ry);
        const uint32_t flip = (0u - (rx & (ry ^ 1))) & all;
        x ^= flip;
        y ^= flip;
        const uint32_t swap = (x ^ y) & (0u - (ry ^ 1));
        x ^= swap;
        y ^= swap;
    }
    return d;
}

// How far ahead the passes over stored triangles and faces fetch what
// they will read at random.
constexpr int kFetchAhead = 16;

// k modulo 3 for k in 0 .. 4, without branches.
constexpr int kCycle[5] = {0, 1, 2, 0, 1};
int next3(int k) { return kCycle[k + 1]; }
int prev3(int k) { return kCycle[k + 2]; }

// Counter-clockwise triangle; n[k] lies across the edge v[k + 1] -> v[k + 2].
// Triangles with the far vertex (index `ghost_`) close the hull's outside.
// `mark` is the insertion's stamp, in the same half cache line.
struct alignas(32) Triangle {
    int32_t v[3];
    int32_t n[3];
    uint32_t mark;
};

// An insertion's stamp on a vertex of its cavity's boundary, with the
// place of the boundary edge that starts there.
struct BoundaryMark {
    uint32_t stamp;
    int32_t start;
};

// Bowyer-Watson insertion over a triangulation closed by far triangles.
// Every step that would meet a tie gives up instead, and so does one that
// would meet a hidden point (above the hull) or a vertex vanishing from it
// unless `hiding` allows them: then the point is left out, or the cavity
// closes over the vertex. A finished build is the strict hull of the points
// (Point3d or SplitPoint, with the predicates' filter for their set).
template <typename P>
class Builder {
public:
    Builder(std::vector<P> vertices, bool hiding, const SetFilter& filter)
        : pts_(std::move(vertices)),
          ghost_(int32_t(pts_.size())),
          hiding_(hiding),
          filter_(filter) {
        tris_.reserve(2 * pts_.size() + 8);
        boundary_.assign(pts_.size() + 1, BoundaryMark{0, 0});
    }

    bool build() {
        const int32_t m = ghost_;
        int32_t third = 2;
        while (third < m && orientation(pts_[0], pts_[1], pts_[third], filter_) == 0) ++third;
        if (third == m) return false;
        std::swap(pts_[2], pts_[third]);
        order_.resize(m);
        for (int32_t i = 0; i < m; ++i) order_[i] = i;
        std::swap(order_[2], order_[third]);
        start();
        vertexCount_ = 3;
        for (int32_t p = 3; p < m; ++p)
            if (!insert(p)) return false;
        return certify();
    }

    const std::vector<P>& vertices() const { return pts_; }
    // The place in the builder's input of each vertex.
    const std::vector<int32_t>& order() const { return order_; }
    const std::vector<Triangle>& triangles() const { return tris_; }
    bool isGhost(const Triangle& t) const {
        return t.v[0] == ghost_ || t.v[1] == ghost_ || t.v[2] == ghost_;
    }
    // A triangle a cavity left over once vertices vanished under it.
    bool isDead(const Triangle& t) const { return t.v[0] < 0; }

private:
    struct HorizonEdge {
        int32_t u, w, outside;
        int slot;
    };

    void add(const Triangle& t) { tris_.push_back(t); }

    void start() {
        int32_t a = 0, b = 1, c = 2;
        if (orientation(pts_[a], pts_[b], pts_[c], filter_) < 0) std::swap(b, c);
        const int32_t g = ghost_;
        // 0: (a, b, c); 1: across a -> b; 2: across b -> c; 3: across c -> a.
        add(Triangle{{a, b, c}, {2, 3, 1}, 0});
        add(Triangle{{b, a, g}, {3, 2, 0}, 0});
        add(Triangle{{c, b, g}, {1, 3, 0}, 0});
        add(Triangle{{a, c, g}, {2, 1, 0}, 0});
        last_ = 0;
    }

    // 1 when p conflicts with triangle t, -1 when not, 0 on a tie.
    int conflict(int32_t t, const P& p) const {
        const Triangle& T = tris_[t];
        for (int k = 0; k < 3; ++k)
            if (T.v[k] == ghost_)
                return orientation(pts_[T.v[next3(k)]], pts_[T.v[prev3(k)]], p, filter_);
        return planeSide(pts_[T.v[0]], pts_[T.v[1]], pts_[T.v[2]], p, filter_);
    }

    // A triangle holding p (inside or on its boundary), or a far triangle
    // whose edge p lies strictly beyond; -1 when the walk runs too long.
    int32_t locate(const P& p) {
        int32_t t = last_;
        for (int k = 0; k < 3; ++k)
            if (tris_[t].v[k] == ghost_) t = tris_[t].n[k];
        int32_t came = -1;
        for (size_t step = 0; step < 8 * tris_.size() + 64; ++step) {
            const Triangle& T = tris_[t];
            if (isGhost(T)) return t;
            rng_ ^= rng_ << 13;
            rng_ ^= rng_ >> 7;
            rng_ ^= rng_ << 17;
            const int first = int(rng_ % 3);
            int32_t beyond = -1;
            for (int i = 0; i < 3 && beyond < 0; ++i) {
                const int k = kCycle[first + i];
                if (T.n[k] == came) continue;
                if (orientation(pts_[T.v[next3(k)]], pts_[T.v[prev3(k)]], p, filter_) < 0)
                    beyond = T.n[k];
            }
            if (beyond < 0) return t;
            came = t;
            t = beyond;
        }
        return -1;
    }

    // False when the build gives up; a hidden point is left out.
    bool insert(int32_t p) {
        const P& point = pts_[p];
        const int32_t t0 = locate(point);
        if (t0 < 0) return false;
        const int side0 = conflict(t0, point);
        if (side0 < 0 && hiding_) return true;
        if (side0 <= 0) return false;
        ++stamp_;
        const uint32_t inside = 2 * stamp_, outside = inside + 1;
        cavity_.clear();
        horizon_.clear();
        cavity_.push_back(t0);
        tris_[t0].mark = inside;
        for (size_t c = 0; c < cavity_.size(); ++c) {
            const int32_t t = cavity_[c];
            for (int k = 0; k < 3; ++k) {
                const int32_t nb = tris_[t].n[k];
                const uint32_t mark = tris_[nb].mark;
                if (mark == inside) continue;
                if (mark != outside) {
                    const int side = conflict(nb, point);
                    if (side == 0) return false;
                    if (side > 0) {
                        tris_[nb].mark = inside;
                        cavity_.push_back(nb);
                        continue;
                    }
                    tris_[nb].mark = outside;
                }
                const Triangle& N = tris_[nb];
                const int slot = (N.n[0] != t) * (1 + (N.n[1] != t));
                horizon_.push_back(
                    HorizonEdge{tris_[t].v[next3(k)], tris_[t].v[prev3(k)], nb, slot});
            }
        }
        // A disk of cavity triangles has two more boundary edges than
        // triangles, less two for each inner vertex, which vanishes.
        if (horizon_.size() > cavity_.size() + 2) return false;
        const size_t vanishing = cavity_.size() + 2 - horizon_.size();
        if (vanishing % 2 != 0 || (vanishing > 0 && !hiding_)) return false;
        vertexCount_ += 1 - int32_t(vanishing / 2);
        while (cavity_.size() < horizon_.size()) {
            cavity_.push_back(int32_t(tris_.size()));
            add(Triangle{});
        }
        for (size_t j = horizon_.size(); j < cavity_.size(); ++j)
            tris_[cavity_[j]] = Triangle{{-1, -1, -1}, {-1, -1, -1}, 0};
        for (size_t j = 0; j < horizon_.size(); ++j) {
            const HorizonEdge& h = horizon_[j];
            if (h.u != ghost_ && h.w != ghost_ &&
                orientation(pts_[h.u], pts_[h.w], point, filter_) <= 0)
                return false;
            BoundaryMark& start = boundary_[h.u];
            if (start.stamp == stamp_) return false;  // the boundary meets itself
            start = BoundaryMark{stamp_, int32_t(j)};
            tris_[cavity_[j]] = Triangle{{h.u, h.w, p}, {-1, -1, h.outside}, 0};
            tris_[h.outside].n[h.slot] = cavity_[j];
        }
        for (size_t j = 0; j < horizon_.size(); ++j) {
            const int32_t w = horizon_[j].w;
            const BoundaryMark& start = boundary_[w];
            if (start.stamp != stamp_) return false;
            const int32_t following = cavity_[start.start];
            tris_[cavity_[j]].n[0] = following;
            tris_[following].n[1] = cavity_[j];
        }
        last_ = cavity_[0];
        return true;
    }

    // Every edge shared the other way round by the triangle across, every
    // inner edge strictly convex, the boundary strictly convex and going
    // round once, and the count of triangles that of a triangulation with
    // every remaining point a vertex.
    bool certify() const {
        size_t real = 0, boundary = 0, lowest = 0;
        const int32_t count = int32_t(tris_.size());
        for (int32_t t = 0; t < count; ++t) {
            // The triangles across lie anywhere in the store: fetched ahead.
            if (t + kFetchAhead < count) {
                const Triangle& A = tris_[t + kFetchAhead];
                if (!isDead(A))
                    for (int k = 0; k < 3; ++k) __builtin_prefetch(&tris_[A.n[k]]);
            }
            const Triangle& T = tris_[t];
            if (isDead(T)) continue;
            int g = -1;
            for (int k = 0; k < 3; ++k)
                if (T.v[k] == ghost_) g = k;
            if (g < 0) {
                ++real;
                for (int k = 0; k < 3; ++k) {
                    // The triangle across holds the edge the other way round.
                    const Triangle& N = tris_[T.n[k]];
                    const int j = N.n[0] == t ? 0 : N.n[1] == t ? 1 : N.n[2] == t ? 2 : -1;
                    if (j < 0 || N.v[next3(j)] != T.v[prev3(k)] || N.v[prev3(j)] != T.v[next3(k)])
                        return false;
                    if (T.n[k] < t || isGhost(N)) continue;
                    if (planeSide(pts_[T.v[0]], pts_[T.v[1]], pts_[T.v[2]], pts_[N.v[j]],
                                  filter_) >= 0)
                        return false;
                }
                continue;
            }
            // Far triangle over the boundary edge b -> a (the hull runs
            // clockwise this way); the next one starts at a.
            ++boundary;
            const int32_t b = T.v[next3(g)], a = T.v[prev3(g)];
            const Triangle& N = tris_[T.n[next3(g)]];
            int h = 0;
            while (N.v[h] != ghost_) ++h;
            if (N.v[next3(h)] != a) return false;
            const int32_t c = N.v[prev3(h)];
            if (orientation(pts_[b], pts_[a], pts_[c], filter_) >= 0) return false;
            auto below = [&](int32_t i, int32_t j) {
                const P &p = pts_[i], &q = pts_[j];
                return exactY(p) < exactY(q) || (exactY(p) == exactY(q) && exactX(p) < exactX(q));
            };
            if (below(a, b) && below(a, c)) ++lowest;
        }
        return lowest == 1 && real + boundary + 2 == 2 * size_t(vertexCount_);
    }

    std::vector<P> pts_;
    std::vector<int32_t> order_;
    const int32_t ghost_;
    const bool hiding_;
    const SetFilter filter_;
    int32_t vertexCount_ = 0;
    std::vector<Triangle> tris_;
    std::vector<BoundaryMark> boundary_;
    std::vector<int32_t> cavity_;
    std::vector<HorizonEdge> horizon_;
    uint32_t stamp_ = 0;
    int32_t last_ = 0;
    uint64_t rng_ = 0x9e3779b97f4a7c15ull;
};

// Index along a Hilbert curve of about four points per cell over the
// bounding box of the (x, y), in the bits the key needs.
struct HilbertGrid {
    double lox, loy, sx, sy, top;
    int bits;
};
HilbertGrid hilbertGrid(double lox, double hix, double loy, double hiy, size_t count) {
    int bits = 1;
    while (bits < 16 && (size_t(1) << (2 * bits + 2)) < count) ++bits;
    const double top = double((1u << bits) - 1);
    const double sx = hix > lox ? top / (hix - lox) : 0, sy = hiy > loy ? top / (hiy - loy) : 0;
    return HilbertGrid{lox, loy, sx, sy, top, bits};
}
uint32_t hilbertKey(const HilbertGrid& g, double x, double y) {
    const auto qx = uint32_t(std::min(g.top, (x - g.lox) * g.sx));
    const auto qy = uint32_t(std::min(g.top, (y - g.loy) * g.sy));
    return hilbertIndex(qx, qy, g.bits);
}

// The bounding box of a point set, grown point by point.
struct PointBox {
    double lox = HUGE_VAL, hix = -HUGE_VAL, loy = HUGE_VAL, hiy = -HUGE_VAL;
    double loz = HUGE_VAL, hiz = -HUGE_VAL;

    void add(double x, double y, double z) {
        lox = std::min(lox, x);
        hix = std::max(hix, x);
        loy = std::min(loy, y);
        hiy = std::max(hiy, y);
        loz = std::min(loz, z);
        hiz = std::max(hiz, z);
    }
    double xySpan() const { return std::max(hix - lox, hiy - loy); }
    double zSpan() const { return hiz - loz; }
};

// The finite points in Hilbert order over their bounding box, each with its
// place in `points`, and the predicates' filter for them; false when one
// lies outside the exact range.
bool hilbertOrder(const std::vector<Point3d>& points, std::vector<Point3d>& sorted,
                  std::vector<int32_t>& source, SetFilter& filter) {
    PointBox box;
    std::vector<int32_t> finite;
    finite.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3d& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (!inExactRange(p.x) || !inExactRange(p.y) || !inExactRange(p.z)) return false;
        finite.push_back(int32_t(i));
        box.add(p.x, p.y, p.z);
    }
    if (finite.size() < 3) return false;
    filter.bound = setBound(box.xySpan(), box.zSpan(), 0, SplitAllowance{});
    const HilbertGrid grid = hilbertGrid(box.lox, box.hix, box.loy, box.hiy, finite.size());
    std::vector<KeyedIndex> keys(finite.size()), scratch;
    for (size_t k = 0; k < finite.size(); ++k) {
        const Point3d& p = points[finite[k]];
        keys[k] = KeyedIndex{hilbertKey(grid, p.x, p.y), finite[k]};
    }
    radixSort(keys, scratch, (2 * grid.bits + 7) / 8);
    sorted.resize(keys.size());
    source.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        sorted[k] = points[keys[k].index];
        source[k] = keys[k].index;
    }
    return true;
}

// Working points in Hilbert order, each with its place, as points of kind
// S (SplitPoint or CompactSplitPoint).
template <typename S>
void gather(const std::vector<SplitPoint>& split, const std::vector<KeyedIndex>& keys,
            std::vector<S>& sorted, std::vector<int32_t>& source) {
    sorted.resize(keys.size());
    source.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const SplitPoint& p = split[keys[k].index];
        if constexpr (std::is_same<S, SplitPoint>::value)
            sorted[k] = p;
        else
            sorted[k] = S{p.x, p.y, p.z, float(p.xLow), float(p.yLow)};
        source[k] = keys[k].index;
    }
}

// The hull's faces by exact insertion, each counter-clockwise ending at its
// vertex of largest x (with `inX` its vertices in increasing x instead), as
// places in the points before `sorted`, in increasing y-slope; false
// when the points are not in strict general position (see the header).
template <typename P>
bool orderedFaces(std::vector<P> sorted, const std::vector<int32_t>& source, bool hiding,
                  const SetFilter& filter, bool inX, std::vector<TriangleIndex>& out) {
    Builder<P> builder(std::move(sorted), hiding, filter);
    if (!builder.build()) return false;
    const std::vector<P>& v = builder.vertices();
    const std::vector<int32_t>& order = builder.order();

    // Each face counter-clockwise ending at its vertex of largest x (or with
    // its vertices in increasing x), as places in the points before `sorted`,
    // with its slope in that turn and with its vertices in increasing x.
    struct Face {
        int32_t i0, i1, i2;
        long double turnSlope, xSlope;
    };
    std::vector<Face> faces;
    faces.reserve(builder.triangles().size());
    for (const Triangle& t : builder.triangles()) {
        if (builder.isGhost(t) || builder.isDead(t)) continue;
        int top = 0;
        for (int k = 1; k < 3; ++k)
            if (beforeInX(v[t.v[top]], v[t.v[k]])) top = k;
        const int32_t a = t.v[next3(top)], b = t.v[prev3(top)], c = t.v[top];
        const bool aFirst = beforeInX(v[a], v[b]);
        if (!(aFirst || beforeInX(v[b], v[a])) || !beforeInX(v[a], v[c]) ||
            !beforeInX(v[b], v[c]))
            return false;
        const long double turnSlope = slope(v[a], v[b], v[c]);
        const long double xSlope = aFirst ? turnSlope : slope(v[b], v[a], v[c]);
        if (!(std::fabs(turnSlope) < DBL_MAX && std::fabs(xSlope) < DBL_MAX)) return false;
        const int32_t ia = source[order[a]], ib = source[order[b]], ic = source[order[c]];
        if (inX && !aFirst)
            faces.push_back(Face{ib, ia, ic, turnSlope, xSlope});
        else
            faces.push_back(Face{ia, ib, ic, turnSlope, xSlope});
    }

    // Sorted by the order-keeping bits of the rounded slopes, less the
    // lowest, in the 32 bits from the highest where any two differ.
    uint64_t lowestBits = UINT64_MAX, highestBits = 0;
    for (const Face& f : faces) {
        const uint64_t bits = orderedBits(double(f.xSlope));
        lowestBits = std::min(lowestBits, bits);
        highestBits = std::max(highestBits, bits);
    }
    int shift = 0;
    while (((highestBits - lowestBits) >> shift) > UINT32_MAX) ++shift;
    std::vector<KeyedIndex> keys(faces.size()), scratch;
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint64_t bits = orderedBits(double(faces[f].xSlope));
        keys[f] = KeyedIndex{uint32_t((bits - lowestBits) >> shift), int32_t(f)};
    }
    radixSort(keys, scratch);
    // Equal keys: ordered by the extended values.
    for (size_t first = 0; first < keys.size();) {
        size_t last = first + 1;
        while (last < keys.size() && keys[last].key == keys[first].key) ++last;
        if (last - first > 1)
            std::sort(keys.begin() + first, keys.begin() + last, [&](const auto& p, const auto& q) {
                return faces[p.index].xSlope < faces[q.index].xSlope;
            });
        first = last;
    }
    out.clear();
    out.reserve(faces.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + kFetchAhead < keys.size()) __builtin_prefetch(&faces[keys[k + kFetchAhead].index]);
        const Face& f = faces[keys[k].index];
        if (k > 0) {
            const Face& e = faces[keys[k - 1].index];
            if (!(e.xSlope < f.xSlope && e.turnSlope < f.turnSlope)) return false;
        }
        out.push_back(TriangleIndex{f.i0, f.i1, f.i2});
    }
    return true;
}

}  // namespace

bool strictLowerHull(const std::vector<Point3d>& points, std::vector<TriangleIndex>& out) {
    std::vector<Point3d> sorted;
    std::vector<int32_t> source;
    SetFilter filter;
    return hilbertOrder(points, sorted, source, filter) &&
           orderedFaces(std::move(sorted), source, false, filter, false, out);
}

bool splitPoint(const ExtendedPoint& p, SplitPoint& q) {
    if (!(std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate &&
          std::fabs(p.z) <= kLargestCoordinate))
        return false;
    // The rounding error of a double is exact in extended precision.
    const double x = double(p.x), y = double(p.y), z = double(p.z);
    q = SplitPoint{x, y, z, double(p.x - x), double(p.y - y)};
    if (p.z != z) return false;
    for (double c : {q.x, q.y, q.z, q.xLow, q.yLow})
        if (!inExactRange(c)) return false;
    return true;
}

namespace {

// Whether v is a float exactly (tested within the float range only).
bool isFloat(double v) { return std::fabs(v) <= FLT_MAX && double(float(v)) == v; }

}  // namespace

bool strictLowerHull(std::vector<SplitPoint> points, std::vector<TriangleIndex>& out) {
    if (points.size() < 3) return false;
    PointBox box;
    double lowBound = 0;
    bool compact = true;
    for (const SplitPoint& q : points) {
        lowBound = std::max({lowBound, std::fabs(q.xLow), std::fabs(q.yLow)});
        compact = compact && isFloat(q.xLow) && isFloat(q.yLow);
        box.add(q.x, q.y, q.z);
    }
    const double xySpan = box.xySpan(), zSpan = box.zSpan();
    SetFilter filter;
    filter.allowance = splitAllowance(lowBound, xySpan, zSpan);
    filter.bound = setBound(xySpan, zSpan, lowBound, filter.allowance);
    const HilbertGrid grid = hilbertGrid(box.lox, box.hix, box.loy, box.hiy, points.size());
    std::vector<KeyedIndex> keys(points.size()), scratch;
    for (size_t k = 0; k < points.size(); ++k)
        keys[k] = KeyedIndex{hilbertKey(grid, points[k].x, points[k].y), int32_t(k)};
    radixSort(keys, scratch, (2 * grid.bits + 7) / 8);
    scratch = std::vector<KeyedIndex>();
    std::vector<int32_t> source;
    if (compact) {
        std::vector<CompactSplitPoint> sorted;
        gather(points, keys, sorted, source);
        points = std::vector<SplitPoint>();
        keys = std::vector<KeyedIndex>();
        return orderedFaces(std::move(sorted), source, true, filter, true, out);
    }
    std::vector<SplitPoint> sorted;
    gather(points, keys, sorted, source);
    points = std::vector<SplitPoint>();
    keys = std::vector<KeyedIndex>();
    return orderedFaces(std::move(sorted), source, true, filter, true, out);
}
