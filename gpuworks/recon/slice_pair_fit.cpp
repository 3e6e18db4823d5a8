/*
 * Builds extra point pairs for a slice fit and measures how far the fitted transform distorts the
 * slice's camera geometry. The two append functions extend source and target in step, so equal
 * indices stay a pair.
 */
#include "slice_pair_fit.h"

#include <cmath>

#include "invariant.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "sliceData.h"
#include "triangle_apex.h"

using namespace point_algebra;

namespace {

double baselineAngle(const std::vector<Point3d>& L) {
    const double c = dot(unitOrZero(L[1] - L[0]), unitOrZero(L[0] - L[4]));
    // Rounding to float brings a cosine a hair above 1 back to 1, where acos would otherwise give
    // NaN.
    return std::acos(static_cast<float>(c));
}

}  // namespace

void appendApexPairs(std::vector<Point3d>& source, std::vector<Point3d>& target, size_t triples,
                     double factor) {
    INVARIANT(3 * triples <= source.size() && 3 * triples <= target.size());
    for (size_t k = 0; k < triples; ++k) {
        const Point3d a = triangleApex(source[3 * k + 2], source[3 * k + 1], source[3 * k], factor);
        const Point3d b = triangleApex(target[3 * k + 2], target[3 * k + 1], target[3 * k], factor);
        source.push_back(a);
        target.push_back(b);
    }
}

void appendSampledPairs(std::vector<Point3d>& source, std::vector<Point3d>& target,
                        const std::vector<Point3d>& from, const std::vector<Point3d>& to,
                        int wanted) {
    INVARIANT(wanted > 0 && from.size() == to.size());
    // With 10 entries and 4 wanted the step is 2 and five pairs are added, so the count can exceed
    // wanted.
    size_t step = from.size() / static_cast<size_t>(wanted);
    if (step == 0) step = 1;
    for (size_t i = 0; i < from.size(); i += step) {
        source.push_back(from[i]);
        target.push_back(to[i]);
    }
}

double baselineBend(const sliceData& slice, const Matrix<double>& T) {
    INVARIANT(slice.cid.size() >= 2);
    const size_t h = slice.cid.size() / 2;
    const Point3d c0 = slice.cid[h].centre, c1 = slice.cid[h - 1].centre;
    const Point3d back0 = -1.0 * c0, back1 = -1.0 * c1;
    const std::vector<Point3d> L = {c0, c1, back0, back1, 0.5 * (back0 + back1)};
    // Rotation, shift and uniform scale keep angles, so such a T gives about 0; shear or uneven
    // scale shows up.
    return baselineAngle(L) - baselineAngle(transformPoints(T, L));
}
