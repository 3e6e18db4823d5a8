/*
 * Fits an affine map to point pairs, then refits it on the pairs with the smallest residuals to
 * reduce the pull of outliers. Each refit ranks all pairs again under the latest M, so a pair left
 * out of the first refit can return in the second. "transPerc" sets how many pairs are kept, and
 * that number is the same for both refits.
 */
#include "trimmed_affine_fit.h"

#include <cstdint>

#include "least_squares_fits.h"
#include "point_transforms.h"
#include "ranking_record.h"
#include "recon_keys.h"
#include "transform_compose.h"

namespace {

// An affine map in space has 12 unknowns and each pair gives 3 equations, so fewer than 4 pairs
// cannot determine it.
constexpr size_t kFewestPairs = 4;

// The kept count of n pairs at `percent`: int(double(float(n) percent) 0.01),
// and n for a count that is negative, above n or outside the int range.
size_t keptCount(size_t n, float percent) {
    // 10 pairs at 85 percent give 8.5, which truncates to 8.
    const double k = static_cast<double>(static_cast<float>(n) * percent) * 0.01;
    // Converting a value outside the int32_t range is undefined, so it is caught first; the
    // negated form catches NaN too.
    if (!(k > -2147483649.0 && k < 2147483648.0)) return n;
    const int32_t whole = static_cast<int32_t>(k);
    return whole < 0 || static_cast<size_t>(whole) > n ? n : static_cast<size_t>(whole);
}

// The pairs in ascending order of their squared residual under M.
std::vector<RankRecord> rankedResiduals(const std::vector<Point3d>& source,
                                        const std::vector<Point3d>& target,
                                        const Matrix<double>& M) {
    const std::vector<Point3d> mapped = transformPoints(M, source);
    std::vector<RankRecord> rank;
    rank.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        const double dx = target[i].x - mapped[i].x, dy = target[i].y - mapped[i].y,
                     dz = target[i].z - mapped[i].z;
        // The index stays with its residual through the sort, so the refit can fetch both points
        // of the pair.
        rank.push_back(
            RankRecord{static_cast<float>(dx * dx + dy * dy + dz * dz), static_cast<int32_t>(i)});
    }
    sortRanking(rank);
    return rank;
}

}  // namespace

void trimmedAffineFit(const std::vector<Point3d>& source, const std::vector<Point3d>& target,
                      Matrix<double>& M) {
    if (source.size() != target.size()) throw "trimmedAffineFit: lists differ in length";
    const size_t n = source.size();
    if (n < kFewestPairs) {
        M = identityMatrix(4);
        // The key is required whatever the pairs.
        floatKey(iterateBlock(), "transPerc");
        return;
    }
    fitAffine3D(source, target, M);
    const size_t kept = keptCount(n, floatKey(iterateBlock(), "transPerc"));
    // M already holds the fit on all pairs at this point and is left as the result.
    if (kept < kFewestPairs) return;
    for (int refit = 0; refit < 2; ++refit) {
        const std::vector<RankRecord> rank = rankedResiduals(source, target, M);
        std::vector<Point3d> a, b;
        a.reserve(kept);
        b.reserve(kept);
        for (size_t j = 0; j < kept; ++j) {
            a.push_back(source[rank[j].index]);
            b.push_back(target[rank[j].index]);
        }
        fitAffine3D(a, b, M);
    }
}
