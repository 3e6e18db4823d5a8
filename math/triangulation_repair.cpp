#include "triangulation_repair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "exact_predicates.h"
#include "radix_sort.h"

namespace {

constexpr int32_t kNone = -1;
constexpr unsigned kInsertionSeed = 12345;
constexpr size_t kFirstRound = 64;  // points in the first round of insertions, at most
// How far ahead the passes that read points or faces in a scattered order
// fetch them.
constexpr size_t kFetchAhead = 16;

int after(int k) { return k == 2 ? 0 : k + 1; }
int before(int k) { return k == 0 ? 2 : k - 1; }

int orientation(const Point3d& a, const Point3d& b, const Point3d& c) {
    return orientationSign(a.x, a.y, b.x, b.y, c.x, c.y);
}

// An extended-precision number as unsigned bytes in its order (zeros of
// both signs alike), with the index of what it belongs to.
struct ExtendedKey {
    uint64_t significand;
    uint16_t signExponent;
    int32_t index;
};

constexpr bool kExtendedIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                std::numeric_limits<long double>::max_exponent == 16384;

// The keys of the slopes, in place order; false when the format is not the
// x87 one or a slope is NaN (no order to keep in bytes).
bool orderedKeys(const std::vector<std::pair<long double, TriangleIndex>>& keyed,
                 std::vector<ExtendedKey>& keys) {
    if (!kExtendedIsX87) return false;
    keys.resize(keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k) {
        long double v = keyed[k].first;
        if (std::isnan(v)) return false;
        if (v == 0) v = 0;  // one zero
        unsigned char bytes[sizeof(long double)];
        std::memcpy(bytes, &v, sizeof v);
        uint64_t significand;
        uint16_t signExponent;
        std::memcpy(&significand, bytes, 8);
        std::memcpy(&signExponent, bytes + 8, 2);
        if (signExponent & 0x8000) {
            significand = ~significand;
            signExponent = uint16_t(~signExponent);
        } else {
            signExponent |= 0x8000;
        }
        keys[k] = ExtendedKey{significand, signExponent, int32_t(k)};
    }
    return true;
}

// One triangle, counter-clockwise; across[k] is the face beyond the edge
// v[k] -> v[k + 1], kNone on the boundary.
struct Face {
    int32_t v[3];
    int32_t across[3];
};

// Index k of the edge from -> to in the face, -1 when it has none.
int edgeIndex(const Face& f, int32_t from, int32_t to) {
    for (int k = 0; k < 3; ++k)
        if (f.v[k] == from && f.v[after(k)] == to) return k;
    return -1;
}

// The triangles as faces with neighbours, counter-clockwise, heights
// negated for the upper side, so that "below" always means towards the
// side's outside. Faces are only ever rewritten or appended, so a face
// index stays valid; edges waiting to be looked at again are kept by their
// vertices and dropped when their face no longer has them. Vertices are
// numbered as the mesh meets them, their coordinates kept in that order
// (points inserted one after another lie close in memory); only the order
// of the callers' indices decides anything.
class Mesh {
public:
    Mesh(const std::vector<TriangleIndex>& triangles, const std::vector<Point3d>& points,
         HullSide side, size_t insertions)
        : side_(side), points_(points), vertexOf_(points.size(), kNone) {
        faces_.reserve(triangles.size() + 2 * insertions);
        coordinates_.reserve(triangles.size() + 2 + insertions);
        original_.reserve(triangles.size() + 2 + insertions);
        for (const TriangleIndex& t : triangles) {
            Face f{{vertex(t.i0), vertex(t.i1), vertex(t.i2)}, {kNone, kNone, kNone}};
            if (side == HullSide::upper) std::swap(f.v[1], f.v[2]);
            faces_.push_back(f);
        }
        link();
    }

    bool changed() const { return changed_; }

    // The mesh's numbers of the points in this order, given ahead of
    // inserting them so: the same numbers as on first sight, the gathers
    // done in one run.
    std::vector<int32_t> number(const std::vector<int32_t>& order) {
        std::vector<int32_t> numbers(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            if (k + kFetchAhead < order.size()) {
                __builtin_prefetch(&vertexOf_[order[k + kFetchAhead]]);
                __builtin_prefetch(&points_[order[k + kFetchAhead]]);
            }
            numbers[k] = vertex(order[k]);
        }
        return numbers;
    }

    void flipAll() {
        for (int32_t f = 0; f < int32_t(faces_.size()); ++f)
            for (int k = 0; k < 3; ++k)
                if (original_[faces_[f].v[k]] < original_[faces_[f].v[after(k)]])
                    push(f, faces_[f].v[k], faces_[f].v[after(k)]);
        settle();
    }

    // Makes vertex u (from number) part of the surface when it lies below
    // it, or on a boundary edge and not above it; leaves it out when it lies
    // elsewhere in the polygon or where a vertex is. False when it lies
    // outside the polygon.
    bool insert(int32_t u) {
        int32_t f;
        int edge;
        if (!locate(u, f, edge)) return false;
        if (f == kNone) return true;
        const Face& face = faces_[f];
        const int below =
            planeSideSign(point(face.v[0]), point(face.v[1]), point(face.v[2]), point(u));
        if (edge < 0 && below > 0) {
            splitFace(f, u);
        } else if (edge >= 0 && (below > 0 || (below == 0 && face.across[edge] == kNone))) {
            splitEdge(f, edge, u);
        }
        settle();
        return true;
    }

    // The faces in the side's turn, i2 a vertex of largest x, ordered by the
    // y-slope of their planes.
    std::vector<TriangleIndex> triangles() const {
        std::vector<std::pair<long double, TriangleIndex>> keyed;
        keyed.reserve(faces_.size());
        for (size_t n = 0; n < faces_.size(); ++n) {
            if (n + kFetchAhead < faces_.size())
                for (int32_t v : faces_[n + kFetchAhead].v) __builtin_prefetch(&point(v));
            const Face& f = faces_[n];
            int top = 0;
            for (int k = 1; k < 3; ++k)
                if (point(f.v[k]).x > point(f.v[top]).x) top = k;
            const TriangleIndex t{f.v[after(top)], f.v[before(top)], f.v[top]};
            keyed.emplace_back(slope(t),
                               TriangleIndex{original_[t.i0], original_[t.i1], original_[t.i2]});
            if (side_ == HullSide::upper) std::swap(keyed.back().second.i0, keyed.back().second.i1);
        }
        std::vector<TriangleIndex> out;
        out.reserve(keyed.size());
        std::vector<ExtendedKey> keys;
        if (orderedKeys(keyed, keys)) {
            std::vector<ExtendedKey> scratch;
            radixSort(keys, scratch, 10, [](const ExtendedKey& k, int b) {
                return unsigned(b < 8 ? k.significand >> (8 * b) : k.signExponent >> (8 * b - 64)) &
                       0xffu;
            });
            for (const ExtendedKey& k : keys) out.push_back(keyed[k.index].second);
            return out;
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& k : keyed) out.push_back(k.second);
        return out;
    }

private:
    struct PendingEdge {
        int32_t face, from, to;
    };

    const Point3d& point(int32_t v) const { return coordinates_[v]; }

    // The mesh's number of the caller's point i, given on first sight.
    int32_t vertex(int32_t i) {
        if (vertexOf_[i] == kNone) {
            vertexOf_[i] = int32_t(coordinates_.size());
            original_.push_back(i);
            Point3d p = points_[i];
            if (side_ == HullSide::upper) p.z = -p.z;
            coordinates_.push_back(p);
        }
        return vertexOf_[i];
    }

    long double slope(const TriangleIndex& t) const {
        const Point3d &p = point(t.i0), &q = point(t.i1), &r = point(t.i2);
        const long double qx = (long double)q.x - p.x, rx = (long double)r.x - p.x;
        return (qx * ((long double)r.z - p.z) - rx * ((long double)q.z - p.z)) /
               (qx * ((long double)r.y - p.y) - rx * ((long double)q.y - p.y));
    }

    void link() {
        std::vector<std::pair<uint64_t, int32_t>> halfEdges;  // (from, to) -> 3 * face + k
        halfEdges.reserve(3 * faces_.size());
        auto key = [](int32_t from, int32_t to) {
            return uint64_t(uint32_t(from)) << 32 | uint32_t(to);
        };
        for (int32_t f = 0; f < int32_t(faces_.size()); ++f)
            for (int k = 0; k < 3; ++k)
                halfEdges.emplace_back(key(faces_[f].v[k], faces_[f].v[after(k)]), 3 * f + k);
        std::sort(halfEdges.begin(), halfEdges.end());
        for (const auto& [edge, at] : halfEdges) {
            const uint64_t twin = edge << 32 | edge >> 32;
            const auto found = std::lower_bound(halfEdges.begin(), halfEdges.end(),
                                                std::make_pair(twin, int32_t(-1)));
            if (found != halfEdges.end() && found->first == twin)
                faces_[at / 3].across[at % 3] = found->second / 3;
        }
    }

    void push(int32_t face, int32_t from, int32_t to) { pending_.push_back({face, from, to}); }

    // Points the edge from -> to of face h (if any) at `face`.
    void setAcross(int32_t h, int32_t from, int32_t to, int32_t face) {
        if (h != kNone) faces_[h].across[edgeIndex(faces_[h], from, to)] = face;
    }

    void settle() {
        while (!pending_.empty()) {
            const PendingEdge e = pending_.back();
            pending_.pop_back();
            const int k = edgeIndex(faces_[e.face], e.from, e.to);
            if (k >= 0) flipIfFolded(e.face, k);
        }
    }

    // Edge k of f is a -> b, with c beyond it in f and d in the face across.
    void flipIfFolded(int32_t f, int k) {
        const int32_t g = faces_[f].across[k];
        if (g == kNone) return;
        const Face F = faces_[f], G = faces_[g];
        const int32_t a = F.v[k], b = F.v[after(k)], c = F.v[before(k)];
        const int j = edgeIndex(G, b, a);
        const int32_t d = G.v[before(j)];
        if (planeSideSign(point(a), point(b), point(c), point(d)) <= 0) return;
        if (orientation(point(c), point(a), point(d)) <= 0 ||
            orientation(point(d), point(b), point(c)) <= 0)
            return;
        const int32_t bc = F.across[after(k)], ca = F.across[before(k)];
        const int32_t ad = G.across[after(j)], db = G.across[before(j)];
        faces_[f] = Face{{c, a, d}, {ca, ad, g}};
        faces_[g] = Face{{d, b, c}, {db, bc, f}};
        setAcross(ad, d, a, f);
        setAcross(bc, c, b, g);
        changed_ = true;
        push(f, c, a);
        push(f, a, d);
        push(g, d, b);
        push(g, b, c);
    }

    // u strictly inside f = (a, b, c): f becomes (a, b, u), with (b, c, u) and (c, a, u) new.
    void splitFace(int32_t f, int32_t u) {
        const Face F = faces_[f];
        const int32_t a = F.v[0], b = F.v[1], c = F.v[2];
        const int32_t g1 = int32_t(faces_.size()), g2 = g1 + 1;
        faces_[f] = Face{{a, b, u}, {F.across[0], g1, g2}};
        faces_.push_back(Face{{b, c, u}, {F.across[1], g2, f}});
        faces_.push_back(Face{{c, a, u}, {F.across[2], f, g1}});
        setAcross(F.across[1], c, b, g1);
        setAcross(F.across[2], a, c, g2);
        changed_ = true;
        push(f, a, b);
        push(g1, b, c);
        push(g2, c, a);
    }

    // u on edge k = a -> b of f = (a, b, c), and of g = (b, a, d) across
    // it unless it is a boundary edge: each face splits in two at u.
    void splitEdge(int32_t f, int k, int32_t u) {
        const Face F = faces_[f];
        const int32_t a = F.v[k], b = F.v[after(k)], c = F.v[before(k)];
        const int32_t g = F.across[k];
        const int32_t f1 = int32_t(faces_.size());
        const int32_t g1 = g == kNone ? kNone : f1 + 1;
        faces_[f] = Face{{a, u, c}, {g1, f1, F.across[before(k)]}};
        faces_.push_back(Face{{u, b, c}, {g, F.across[after(k)], f}});
        setAcross(F.across[after(k)], c, b, f1);
        push(f, c, a);
        push(f1, b, c);
        if (g != kNone) {
            const Face G = faces_[g];
            const int j = edgeIndex(G, b, a);
            const int32_t d = G.v[before(j)];
            faces_[g] = Face{{b, u, d}, {f1, g1, G.across[before(j)]}};
            faces_.push_back(Face{{u, a, d}, {f, G.across[after(j)], g}});
            setAcross(G.across[after(j)], d, a, g1);
            push(g, d, b);
            push(g1, a, d);
        }
        changed_ = true;
    }

    // Walks from the last face found towards u, across the first edge u
    // lies beyond, the edge tested first turning from step to step so that
    // the walk does not circle; after a bounded number of steps it looks at
    // every face. f is the face holding u and `edge` the edge u lies on (-1
    // inside); f is kNone when u is at a vertex's position. False when u
    // lies outside the polygon.
    bool locate(int32_t u, int32_t& f, int& edge) {
        const Point3d& p = point(u);
        auto inFace = [&](int32_t at, int first, int32_t& beyond) {
            // 1 inside or on an edge, 0 beyond an edge (beyond is the face
            // there), -1 beyond a boundary edge.
            int zeros = 0;
            edge = -1;
            for (int i = 0; i < 3; ++i) {
                const int k = (first + i) % 3;
                const Face& face = faces_[at];
                const int o = orientation(point(face.v[k]), point(face.v[after(k)]), p);
                if (o < 0) {
                    beyond = face.across[k];
                    return beyond == kNone ? -1 : 0;
                }
                if (o == 0) {
                    ++zeros;
                    edge = k;
                }
            }
            if (zeros > 1) edge = -2;
            return 1;
        };
        int32_t at = start_;
        for (size_t step = 0; step < 4 * faces_.size() + 16; ++step) {
            int32_t beyond = kNone;
            const int found = inFace(at, int(step % 3), beyond);
            if (found < 0) return false;
            if (found > 0) {
                start_ = at;
                f = edge == -2 ? kNone : at;
                return true;
            }
            at = beyond;
        }
        for (at = 0; at < int32_t(faces_.size()); ++at) {
            int32_t beyond = kNone;
            if (inFace(at, 0, beyond) > 0) {
                f = edge == -2 ? kNone : at;
                return true;
            }
        }
        return false;
    }

    HullSide side_;
    const std::vector<Point3d>& points_;
    std::vector<int32_t> vertexOf_;       // the mesh's number of each point, kNone before
    std::vector<int32_t> original_;       // the caller's index of each vertex
    std::vector<Point3d> coordinates_;    // of each vertex, heights negated for the upper side
    std::vector<Face> faces_;
    std::vector<PendingEdge> pending_;
    int32_t start_ = 0;
    bool changed_ = false;
};

// Sorts the points from `first` to `last` in strips of x, as many as the
// square root of their count, each strip taken upwards or downwards in
// turn, so that each point lies close to the one before.
void sortAlongStrips(std::vector<int32_t>::iterator first, std::vector<int32_t>::iterator last,
                     const std::vector<Point3d>& points) {
    if (first == last) return;
    double lo = points[*first].x, hi = lo;
    for (auto i = first; i != last; ++i) {
        lo = std::min(lo, points[*i].x);
        hi = std::max(hi, points[*i].x);
    }
    const double strips = std::ceil(std::sqrt(double(last - first)));
    const double perUnit = hi > lo ? strips / (hi - lo) : 0.0;
    struct Key {
        int64_t strip;
        double along, x;
        int32_t index;
    };
    std::vector<Key> unsorted;
    unsorted.reserve(size_t(last - first));
    std::vector<size_t> stripStart(size_t(strips) + 1, 0);
    for (auto i = first; i != last; ++i) {
        const Point3d& p = points[*i];
        const auto strip = int64_t(std::min(strips - 1, std::floor((p.x - lo) * perUnit)));
        unsorted.push_back(Key{strip, strip % 2 == 0 ? p.y : -p.y, p.x, *i});
        ++stripStart[size_t(strip) + 1];
    }
    // Strip by strip (a total order, so the same as one sort of all).
    for (size_t k = 1; k < stripStart.size(); ++k) stripStart[k] += stripStart[k - 1];
    std::vector<Key> keys(unsorted.size());
    std::vector<size_t> next(stripStart.begin(), stripStart.end() - 1);
    for (const Key& k : unsorted) keys[next[size_t(k.strip)]++] = k;
    for (size_t k = 0; k + 1 < stripStart.size(); ++k)
        std::sort(keys.begin() + stripStart[k], keys.begin() + stripStart[k + 1],
                  [](const Key& a, const Key& b) {
                      if (a.along != b.along) return a.along < b.along;
                      return a.x != b.x ? a.x < b.x : a.index < b.index;
                  });
    for (const Key& k : keys) *first++ = k.index;
}

// The order in which to insert points: shuffled by a generator of fixed
// seed, then cut into rounds that double in size, each round sorted along
// strips. The shuffle keeps the triangles each insertion changes few (a
// sorted order alone splits long thin triangles again and again), the
// strips keep the walk from one point to the next short.
std::vector<int32_t> insertionOrder(std::vector<int32_t> order,
                                    const std::vector<Point3d>& points) {
    std::shuffle(order.begin(), order.end(), std::mt19937(kInsertionSeed));
    std::vector<size_t> ends{order.size()};
    while (ends.back() > kFirstRound) ends.push_back(ends.back() / 2);
    size_t begin = 0;
    for (auto end = ends.rbegin(); end != ends.rend(); begin = *end++)
        sortAlongStrips(order.begin() + begin, order.begin() + *end, points);
    return order;
}

// Corners of the convex hull of the candidates, counter-clockwise, by a
// monotone chain over the candidates in increasing x, then y; fewer than
// three when they lie on one line.
std::vector<int32_t> hullCorners(const std::vector<Point3d>& points,
                                 const std::vector<int32_t>& candidates) {
    if (candidates.size() < 3) return {};
    // The coordinates gathered in the candidates' order first: the chain
    // then reads them in sequence.
    std::vector<Point3d> at(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) at[k] = points[candidates[k]];
    std::vector<int32_t> hull;  // places in `candidates`
    auto turnsLeft = [&](size_t next) {
        const size_t k = hull.size();
        return orientation(at[hull[k - 2]], at[hull[k - 1]], at[next]) > 0;
    };
    for (size_t c = 0; c < candidates.size(); ++c) {
        while (hull.size() >= 2 && !turnsLeft(c)) hull.pop_back();
        hull.push_back(int32_t(c));
    }
    const size_t lowerChain = hull.size();
    for (size_t i = candidates.size() - 1; i-- > 0;) {
        while (hull.size() > lowerChain && !turnsLeft(i)) hull.pop_back();
        hull.push_back(int32_t(i));
    }
    hull.pop_back();  // the first corner again
    for (int32_t& h : hull) h = candidates[h];
    return hull;
}

// Inserts the points in insertionOrder, once each: insertions and flips
// only lower the surface, so a point left out above it stays above it.
// False when a point lies outside.
bool insertAll(Mesh& mesh, const std::vector<int32_t>& points, const std::vector<Point3d>& at) {
    for (int32_t u : mesh.number(insertionOrder(points, at)))
        if (!mesh.insert(u)) return false;
    return true;
}

}  // namespace

bool repairHullTriangulation(std::vector<TriangleIndex>& triangles,
                             const std::vector<Point3d>& points,
                             const std::vector<int32_t>& leftOut, HullSide side) {
    Mesh mesh(triangles, points, side, leftOut.size());
    mesh.flipAll();
    if (!insertAll(mesh, leftOut, points)) return false;
    if (mesh.changed()) triangles = mesh.triangles();
    return true;
}

std::vector<TriangleIndex> buildHullTriangulation(const std::vector<Point3d>& points,
                                                  const std::vector<int32_t>& candidates,
                                                  const std::vector<int32_t>& byPosition,
                                                  HullSide side) {
    const std::vector<int32_t> corners = hullCorners(points, byPosition);
    if (corners.size() < 3) return {};
    std::vector<TriangleIndex> fan;
    for (size_t i = 1; i + 1 < corners.size(); ++i) {
        fan.push_back(TriangleIndex{corners[0], corners[i], corners[i + 1]});
        if (side == HullSide::upper) std::swap(fan.back().i1, fan.back().i2);
    }
    std::vector<char> isCorner(points.size(), 0);
    for (int32_t c : corners) isCorner[c] = 1;
    std::vector<int32_t> inside;
    for (int32_t c : candidates)
        if (!isCorner[c]) inside.push_back(c);
    Mesh mesh(fan, points, side, inside.size());
    mesh.flipAll();
    insertAll(mesh, inside, points);  // every one inside the hull by its making
    return mesh.triangles();
}
