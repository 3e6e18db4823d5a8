/*
 * Reduces a scored list of camera-centre guesses to one point, either by trimming outliers from
 * the best records or by a mean weighted towards low scores. Both reductions sort the caller's
 * list in place first, because they read the best records from its front, so the caller gets the
 * list back reordered.
 */
#include "center_candidates.h"

#include <algorithm>
#include <cmath>

#include "check_argument.h"

namespace {

Point3d centreOf(const CenterCandidate& c) { return Point3d{c.x, c.y, c.z}; }

Point3d meanOf(const std::vector<CenterCandidate>& records) {
    Point3d sum;
    for (const CenterCandidate& r : records) {
        sum.x += r.x;
        sum.y += r.y;
        sum.z += r.z;
    }
    return sum / static_cast<double>(records.size());
}

double distanceOrZero(const CenterCandidate& c, const Point3d& p) {
    const double dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A NaN fails the comparison and becomes 0. Left as NaN in the starting distance of a farthest
    // search, it would make every later comparison false.
    return d > 0 ? d : 0.0;
}

constexpr int kTrimPasses = 3;

}  // namespace

void sortCandidates(std::vector<CenterCandidate>& list) {
    std::stable_sort(
        list.begin(), list.end(),
        [](const CenterCandidate& a, const CenterCandidate& b) { return a.score < b.score; });
}

Point3d averageBestCandidates(std::vector<CenterCandidate>& list) {
    checkArgument(list.size() >= 4, "averageBestCandidates: fewer than 4 records");
    sortCandidates(list);
    // 50 records give m = 15; 10 give the quotient 3, which is raised to 4 so that three trims
    // still leave one record.
    const size_t m = std::max<size_t>(4, 3 * list.size() / 10);
    std::vector<CenterCandidate> kept(list.begin(), list.begin() + m);
    Point3d result = meanOf(kept);
    for (int pass = 0; pass < kTrimPasses; ++pass) {
        size_t farthest = 0;
        double farthestDistance = distanceOrZero(kept[0], result);
        for (size_t i = 1; i < kept.size(); ++i) {
            const double d = distanceOrZero(kept[i], result);
            if (d > farthestDistance) {
                farthest = i;
                farthestDistance = d;
            }
        }
        kept.erase(kept.begin() + farthest);
        result = meanOf(kept);
    }
    return result;
}

Point3d weightedCandidateMean(std::vector<CenterCandidate>& scored, const Point3d& fallback) {
    if (scored.empty()) return fallback;
    sortCandidates(scored);
    const size_t L = std::min(scored.size(), std::max<size_t>(3, scored.size() / 2));
    // With a best score of 0.1, eps is about 0.2: the best record weighs 1 / 0.3 and one scoring
    // 0.4 weighs 1 / 0.6, half as much. The 1e-16 keeps the divisor above zero when the best score
    // is 0.
    const double eps = 2 * (scored[0].score + 1e-16);
    Point3d sum;
    double weights = 0;
    for (size_t i = 0; i < L; ++i) {
        const double w = 1 / (scored[i].score + eps);
        const Point3d c = centreOf(scored[i]);
        sum.x += w * c.x;
        sum.y += w * c.y;
        sum.z += w * c.z;
        weights += w;
    }
    return sum / weights;
}
