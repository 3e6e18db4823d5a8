#pragma once

#include <cmath>

#include "vectors.h"

// Signs of two determinants on the caller's doubles, exact whenever no
// product of coordinate differences overflows or underflows. Each is first
// evaluated in double with a bound on its rounding error; only when the bound
// does not settle the sign is it evaluated again exactly: in double on small
// integers where no operation can round (ties on grids), otherwise as a sum
// of doubles that do not overlap.

namespace exact_predicates_detail {
// Bounds on the rounding error of the plain evaluations, relative to the sum
// of the magnitudes of their terms: a few units of 2^-53 each, taken wide.
constexpr double kOrientationBound = 1e-15;
constexpr double kPlaneSideBound = 1e-14;

// The plane-side determinant from the rows' differences, and the sum of the
// magnitudes of its terms.
inline double plane_side_det(double ax, double ay, double az, double bx, double by, double bz,
                             double cx, double cy, double cz) {
    const double bc = bx * cy - by * cx, ca = cx * ay - cy * ax, ab = ax * by - ay * bx;
    return az * bc + bz * ca + cz * ab;
}
inline double plane_side_magnitude(double ax, double ay, double az, double bx, double by,
                                   double bz, double cx, double cy, double cz) {
    return std::fabs(az) * (std::fabs(bx * cy) + std::fabs(by * cx)) +
           std::fabs(bz) * (std::fabs(cx * ay) + std::fabs(cy * ax)) +
           std::fabs(cz) * (std::fabs(ax * by) + std::fabs(ay * bx));
}
}  // namespace exact_predicates_detail

// The exact sums alone, for the filters below.
int exactOrientationSign(double ax, double ay, double bx, double by, double cx, double cy);
int exactPlaneSideSign(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d);

// Sign of (b - a) x (c - a): +1 when a, b, c turn left (counter-clockwise
// with y up), -1 when they turn right, 0 when they lie on one line.
inline int orientationSign(double ax, double ay, double bx, double by, double cx, double cy) {
    const double left = (bx - ax) * (cy - ay), right = (by - ay) * (cx - ax);
    const double det = left - right;
    if (std::fabs(det) >
        exact_predicates_detail::kOrientationBound * (std::fabs(left) + std::fabs(right)))
        return (det > 0) - (det < 0);
    return exactOrientationSign(ax, ay, bx, by, cx, cy);
}

// The same, a determinant above `settled` (a SetBound's, for points of its
// set) taken at once.
inline int orientationSign(double ax, double ay, double bx, double by, double cx, double cy,
                           double settled) {
    const double det = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (std::fabs(det) > settled) return (det > 0) - (det < 0);
    return orientationSign(ax, ay, bx, by, cx, cy);
}

// Sign of the determinant of the rows a - d, b - d, c - d (x, y, z each):
// for a, b, c counter-clockwise in (x, y), +1 when d lies below the plane
// through them, -1 above, 0 on it. For points lifted to x * x + y * y, +1
// means d lies inside the circle through a, b and c.
inline int planeSideSign(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d) {
    const double ax = a.x - d.x, ay = a.y - d.y, az = a.z - d.z;
    const double bx = b.x - d.x, by = b.y - d.y, bz = b.z - d.z;
    const double cx = c.x - d.x, cy = c.y - d.y, cz = c.z - d.z;
    const double det = exact_predicates_detail::plane_side_det(ax, ay, az, bx, by, bz, cx, cy, cz);
    const double magnitude =
        exact_predicates_detail::plane_side_magnitude(ax, ay, az, bx, by, bz, cx, cy, cz);
    if (std::fabs(det) > exact_predicates_detail::kPlaneSideBound * magnitude)
        return (det > 0) - (det < 0);
    return exactPlaneSideSign(a, b, c, d);
}

// The same, `settled` as for the orientation.
inline int planeSideSign(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
                         double settled) {
    const double det = exact_predicates_detail::plane_side_det(
        a.x - d.x, a.y - d.y, a.z - d.z, b.x - d.x, b.y - d.y, b.z - d.z, c.x - d.x, c.y - d.y,
        c.z - d.z);
    if (std::fabs(det) > settled) return (det > 0) - (det < 0);
    return planeSideSign(a, b, c, d);
}

// A point of extended-precision coordinates.
struct ExtendedPoint {
    long double x, y, z;
};

// The same point with x and y each split into two doubles, the value rounded
// and what rounding left out (x + xLow is the extended value exactly), and z
// one double (the extended z must be one).
struct SplitPoint {
    double x, y, z, xLow, yLow;
};

namespace exact_predicates_detail {
// A difference of split coordinates formed as (x - x') + (xLow - xLow') is
// within 2.0001 units of 2^-53 of its own magnitude plus of the two low
// parts': this bound on the low parts' share, per unit of the largest |low|.
constexpr double kSplitLowBound = 4.0004 * 0x1p-53;
}  // namespace exact_predicates_detail

// What the filters below allow for the low parts of a set of split points:
// every |xLow| and |yLow| at most lowBound, the double parts of every two
// points' x (and y) apart by at most xySpan, their z by at most zSpan
// (each span as a rounded difference of the extremes). For any points of
// the set it is at least the share the low parts take in the error bound:
// 3 eta (|dbx| + |dcy| + |dby| + |dcx| + eta) for the orientation and
// 4 eta (|az| + |bz| + |cz|) (|ax| + ... + |cy| + eta) for the plane side,
// eta = kSplitLowBound lowBound.
struct SplitAllowance {
    double orientation = 0, planeSide = 0;
};
SplitAllowance splitAllowance(double lowBound, double xySpan, double zSpan);

// The two signs for split points, exact under the same condition, for
// points of the set `allowance` was made for. The filters allow twice the
// relative error of the double forms' differences (within their margins)
// plus the share of the low parts.
int exactOrientationSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c);
int exactPlaneSideSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c,
                       const SplitPoint& d);

// The same point with its low parts as floats, for sets where each one is
// a float exactly (a low part holds at most 11 bits): 32 bytes a point.
struct CompactSplitPoint {
    double x, y, z;
    float xLow, yLow;
};

int exactOrientationSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                         const CompactSplitPoint& c);
int exactPlaneSideSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                       const CompactSplitPoint& c, const CompactSplitPoint& d);

namespace exact_predicates_detail {
// The filters on either kind of split point, the same operations on the
// same values.
template <typename S>
[[gnu::always_inline]] inline int split_orientation_sign(const S& a, const S& b, const S& c, const SplitAllowance& allowance,
                           double settled) {
    auto dx = [](const S& p, const S& q) { return (p.x - q.x) + (double(p.xLow) - q.xLow); };
    auto dy = [](const S& p, const S& q) { return (p.y - q.y) + (double(p.yLow) - q.yLow); };
    const double dbx = dx(b, a), dcy = dy(c, a), dby = dy(b, a), dcx = dx(c, a);
    const double left = dbx * dcy, right = dby * dcx;
    const double det = left - right;
    if (std::fabs(det) > settled) return (det > 0) - (det < 0);
    const double bound = kOrientationBound * (std::fabs(left) + std::fabs(right)) +
                         allowance.orientation;
    if (std::fabs(det) > bound) return (det > 0) - (det < 0);
    return exactOrientationSign(a, b, c);
}

template <typename S>
int split_plane_side_sign(const S& a, const S& b, const S& c, const S& d,
                          const SplitAllowance& allowance, double settled) {
    auto dx = [&](const S& p) { return (p.x - d.x) + (double(p.xLow) - d.xLow); };
    auto dy = [&](const S& p) { return (p.y - d.y) + (double(p.yLow) - d.yLow); };
    const double ax = dx(a), ay = dy(a), bx = dx(b), by = dy(b), cx = dx(c), cy = dy(c);
    const double az = a.z - d.z, bz = b.z - d.z, cz = c.z - d.z;
    const double det = plane_side_det(ax, ay, az, bx, by, bz, cx, cy, cz);
    if (std::fabs(det) > settled) return (det > 0) - (det < 0);
    const double magnitude = plane_side_magnitude(ax, ay, az, bx, by, bz, cx, cy, cz);
    const double bound = kPlaneSideBound * magnitude + allowance.planeSide;
    if (std::fabs(det) > bound) return (det > 0) - (det < 0);
    return exactPlaneSideSign(a, b, c, d);
}
}  // namespace exact_predicates_detail

inline int orientationSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c,
                           const SplitAllowance& allowance, double settled = HUGE_VAL) {
    return exact_predicates_detail::split_orientation_sign(a, b, c, allowance, settled);
}
inline int orientationSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                           const CompactSplitPoint& c, const SplitAllowance& allowance,
                           double settled = HUGE_VAL) {
    return exact_predicates_detail::split_orientation_sign(a, b, c, allowance, settled);
}

inline int planeSideSign(const SplitPoint& a, const SplitPoint& b, const SplitPoint& c,
                         const SplitPoint& d, const SplitAllowance& allowance,
                         double settled = HUGE_VAL) {
    return exact_predicates_detail::split_plane_side_sign(a, b, c, d, allowance, settled);
}
inline int planeSideSign(const CompactSplitPoint& a, const CompactSplitPoint& b,
                         const CompactSplitPoint& c, const CompactSplitPoint& d,
                         const SplitAllowance& allowance, double settled = HUGE_VAL) {
    return exact_predicates_detail::split_plane_side_sign(a, b, c, d, allowance, settled);
}

// Bounds above every filter bound of one point set at once, so that a
// determinant above them is settled without its own bound: for points whose
// double parts of x and y lie at most xySpan apart and of z at most zSpan
// (each a rounded difference of the extremes), the low parts at most
// lowBound with `allowance` made for them (both zero for plain points).
struct SetBound {
    double orientation = HUGE_VAL, planeSide = HUGE_VAL;
};
SetBound setBound(double xySpan, double zSpan, double lowBound, const SplitAllowance& allowance);
