#include "exact_predicates.h"

#include <cmath>
#include <cstddef>

namespace {

int sign(double v) { return (v > 0) - (v < 0); }

// a + b = s + e exactly, |e| at most half a unit in the last place of s.
void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bPart = s - a;
    e = (a - (s - bPart)) + (b - bPart);
}

// A sum of at most N doubles in increasing magnitude, no two overlapping in
// their bits and none zero, so the last one carries the sign of the sum.
template <size_t N>
class Expansion {
public:
    // Adds b exactly: the new terms are the rounding errors of the running
    // sum, zeros dropped.
    void add(double b) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i) {
            double s, e;
            twoSum(b, terms_[i], s, e);
            if (e != 0) terms_[kept++] = e;
            b = s;
        }
        if (b != 0) terms_[kept++] = b;
        count_ = kept;
    }

    // Adds sign * x * y exactly: the product and its rounding error.
    void addProduct(double x, double y, double sign) {
        const double p = x * y;
        add(sign * std::fma(x, y, -p));
        add(sign * p);
    }

    // Adds sign * e * f exactly, term by term.
    template <size_t M, size_t K>
    void addProduct(const Expansion<M>& e, const Expansion<K>& f, double sign) {
        for (size_t i = 0; i < e.count_; ++i)
            for (size_t j = 0; j < f.count_; ++j) addProduct(e.terms_[i], f.terms_[j], sign);
    }

    int sign() const { return count_ == 0 ? 0 : ::sign(terms_[count_ - 1]); }

private:
    template <size_t>
    friend class Expansion;

    double terms_[N];
    size_t count_ = 0;
};

// a - b exactly, in at most two terms.
Expansion<2> difference(double a, double b) {
    Expansion<2> d;
    d.add(a);
    d.add(-b);
    return d;
}

// (high + low) - (high' + low') exactly, in at most four terms.
Expansion<4> difference(double high, double low, double otherHigh, double otherLow) {
    Expansion<4> d;
    d.add(low);
    d.add(-otherLow);
    d.add(high);
    d.add(-otherHigh);
    return d;
}

// p q - r s exactly.
template <size_t N>
Expansion<4 * N * N> minor(const Expansion<N>& p, const Expansion<N>& q, const Expansion<N>& r,
                           const Expansion<N>& s) {
    Expansion<4 * N * N> m;
    m.addProduct(p, q, 1);
    m.addProduct(r, s, -1);
    return m;
}

// Sign of az (bx cy - by cx) + bz (cx ay - cy ax) + cz (ax by - ay bx), each
// term exact, in an expansion of `Terms` doubles.
template <size_t Terms, size_t N>
int cofactor_sign_along_z(const Expansion<N>& ax, const Expansion<N>& ay, const Expansion<2>& az,
                          const Expansion<N>& bx, const Expansion<N>& by, const Expansion<2>& bz,
                          const Expansion<N>& cx, const Expansion<N>& cy, const Expansion<2>& cz) {
    Expansion<Terms> det;
    det.addProduct(az, minor(bx, cy, by, cx), 1);
    det.addProduct(bz, minor(cx, ay, cy, ax), 1);
    det.addProduct(cz, minor(ax, by, ay, bx), 1);
    return det.sign();
}

// Whether v is an integer below 2^52 in magnitude: differences of such
// values are exact, and so are their products and sums while below 2^53.
bool isSmallInteger(double v) {
    const double m = std::fabs(v);
    return m < 0x1p52 && (m + 0x1p52) - 0x1p52 == m;
}

bool isSmallInteger(const Point3d& p) {
    return isSmallInteger(p.x) & isSmallInteger(p.y) & isSmallInteger(p.z);
}

// Where the sum of the magnitudes of a determinant's terms on small integers
// stays below this, rounded as it is, every operation of its evaluation in
// double is exact.
constexpr double kExactIntegerMagnitude = 0x1p50;

// Each term of the cofactor expansion along z, its differences exact in two
// doubles each: az' (bx' cy' - by' cx') + bz' (cx' ay' - cy' ax') + cz' (ax' by' - ay' bx').
// Apart, so that the ties settled in double do not set up its frame.
[[gnu::noinline]] int expandedPlaneSideSign(const Point3d& a, const Point3d& b, const Point3d& c,
                                            const Point3d& d) {
    const Expansion<2> ax = difference(a.x, d.x), ay = difference(a.y, d.y),
                       az = difference(a.z, d.z);
    const Expansion<2> bx = difference(b.x, d.x), by = difference(b.y, d.y),
                       bz = difference(b.z, d.z);
    const Expansion<2> cx = difference(c.x, d.x), cy = difference(c.y, d.y),
                       cz = difference(c.z, d.z);
    return cofactor_sign_along_z<192>(ax, ay, az, bx, by, bz, cx, cy, cz);
}

}  // namespace

// (b - a) x (c - a): in double on small integers whose products stay small
// (ties on grids); from the two products and their rounding errors where
// the four differences are exact (grids, points close together); otherwise
// multiplied out, so that no difference is rounded:
// bx cy - by cx - ax cy + ay cx + ax by - ay bx.
int exactOrientationSign(double ax, double ay, double bx, double by, double cx, double cy) {
    if (isSmallInteger(ax) && isSmallInteger(ay) && isSmallInteger(bx) && isSmallInteger(by) &&
        isSmallInteger(cx) && isSmallInteger(cy)) {
        const double left = (bx - ax) * (cy - ay), right = (by - ay) * (cx - ax);
        if (std::fabs(left) + std::fabs(right) < kExactIntegerMagnitude) return sign(left - right);
    }
    double dbx, ebx, dcy, ecy, dby, eby, dcx, ecx;
    twoSum(bx, -ax, dbx, ebx);
    twoSum(cy, -ay, dcy, ecy);
    twoSum(by, -ay, dby, eby);
    twoSum(cx, -ax, dcx, ecx);
    if (ebx == 0 && ecy == 0 && eby == 0 && ecx == 0) {
        Expansion<4> products;
        products.addProduct(dbx, dcy, 1);
        products.addProduct(dby, dcx, -1);
        return products.sign();
    }
    Expansion<12> det;
    det.addProduct(bx, cy, 1);
    det.addProduct(by, cx, -1);
    det.addProduct(ax, cy, -1);
    det.addProduct(ay, cx, 1);
    det.addProduct(ax, by, 1);
    det.addProduct(ay, bx, -1);
    return det.sign();
}

// In double where every coordinate is a small integer and the terms small
// enough for no operation to round (ties on grids); otherwise expanded.
int exactPlaneSideSign(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d) {
    if (isSmallInteger(a) && isSmallInteger(b) && isSmallInteger(c) && isSmallInteger(d)) {
        using namespace exact_predicates_detail;
        const double ax = a.x - d.x, ay = a.y - d.y, az = a.z - d.z;
        const double bx = b.x - d.x, by = b.y - d.y, bz = b.z - d.z;
        const double cx = c.x - d.x, cy = c.y - d.y, cz = c.z - d.z;
        if (plane_side_magnitude(ax, ay, az, bx, by, bz, cx, cy, cz) < kExactIntegerMagnitude)
            return sign(plane_side_det(ax, ay, az, bx, by, bz, cx, cy, cz));
    }
    return expandedPlaneSideSign(a, b, c, d);
}

SplitAllowance splitAllowance(double lowBound, double xySpan, double zSpan) {
    // Every difference the filters form is at most (xySpan + 2 lowBound) (1 + 2^-53)^2
    // in x and y and zSpan (1 + 2^-53) in z, and a sum of six of them at most
    // six times the bound (1 + 2^-53)^5 more; the factor 1 + 2^-40 covers
    // those roundings and the ones of the terms and of this evaluation.
    const double wide = 1 + 0x1p-40;
    const double eta = exact_predicates_detail::kSplitLowBound * lowBound;
    const double difference = (xySpan + 2 * lowBound) * wide, height = zSpan * wide;
    SplitAllowance allowance;
    allowance.orientation = 3 * eta * (4 * difference + eta) * wide;
    allowance.planeSide = 4 * eta * (3 * height) * (6 * difference + eta) * wide;
    return allowance;
}

SetBound setBound(double xySpan, double zSpan, double lowBound, const SplitAllowance& allowance) {
    // Every difference the filters form is at most difference in x and y
    // and height in z (see splitAllowance). A filter's bound takes its
    // constant times the magnitudes of its terms, at most 2 difference^2
    // for the orientation and 6 height difference^2 for the plane side,
    // each rounded at most six times, plus the allowance; the factor 1 + 2^-40
    // covers those roundings and the ones of this evaluation.
    const double wide = 1 + 0x1p-40;
    const double difference = (xySpan + 2 * lowBound) * wide, height = zSpan * wide;
    const double square = difference * difference;
    const double orientation = exact_predicates_detail::kOrientationBound * 2 * square;
    const double planeSide = exact_predicates_detail::kPlaneSideBound * 6 * height * square;
    // Far above the subnormal range, the absolute errors of roundings there
    // are covered as well; below it a filter keeps to its own bound.
    SetBound bound;
    if (orientation >= 0x1p-960) bound.orientation = (orientation + allowance.orientation) * wide;
    if (planeSide >= 0x1p-960) bound.planeSide = (planeSide + allowance.planeSide) * wide;
    return bound;
}

// (b - a) x (c - a) from exact differences of four terms each.
int exactOrientationSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c) {
    Expansion<64> det;
    det.addProduct(difference(b.x, b.xLow, a.x, a.xLow), difference(c.y, c.yLow, a.y, a.yLow), 1);
    det.addProduct(difference(b.y, b.yLow, a.y, a.yLow), difference(c.x, c.xLow, a.x, a.xLow), -1);
    return det.sign();
}

// As for doubles, from differences of four terms in x and y, two in z.
int exactPlaneSideSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c,
                       const SplitPoint& d) {
    auto dx = [&](const SplitPoint& p) { return difference(p.x, p.xLow, d.x, d.xLow); };
    auto dy = [&](const SplitPoint& p) { return difference(p.y, p.yLow, d.y, d.yLow); };
    const Expansion<4> ax = dx(a), ay = dy(a), bx = dx(b), by = dy(b), cx = dx(c), cy = dy(c);
    const Expansion<2> az = difference(a.z, d.z), bz = difference(b.z, d.z),
                       cz = difference(c.z, d.z);
    return cofactor_sign_along_z<768>(ax, ay, az, bx, by, bz, cx, cy, cz);
}

namespace {
SplitPoint widened(const CompactSplitPoint& p) { return {p.x, p.y, p.z, p.xLow, p.yLow}; }
}  // namespace

int exactOrientationSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                         const CompactSplitPoint& c) {
    return exactOrientationSign(widened(a), widened(b), widened(c));
}

int exactPlaneSideSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                       const CompactSplitPoint& c, const CompactSplitPoint& d) {
    return exactPlaneSideSign(widened(a), widened(b), widened(c), widened(d));
}
