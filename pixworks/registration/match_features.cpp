#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "RobustEstimator.h"
#include "nearest_descriptor.h"
#include "point_transforms.h"
#include "transform_compose.h"

namespace {

constexpr float kThresholdLimit = 4.0f;
constexpr float kFirstBest = 10.0f;
constexpr int kMaxKept = 100;

struct CandidatePair {
    float distance;
    int indexA;
    int indexB;
};

bool operator<(const CandidatePair& p, const CandidatePair& q) {
    return std::tie(p.distance, p.indexA, p.indexB) < std::tie(q.distance, q.indexA, q.indexB);
}

// The last threshold an attempt can use: doubled while it stays at or below
// the limit. One above the limit is used once; one that is not positive can
// never accept a distance.
float lastThreshold(float threshold) {
    while (threshold > 0.0f && threshold * 2.0f <= kThresholdLimit) threshold *= 2.0f;
    return threshold;
}

// Indices of the features of a whose distance to centre, rooted in double
// from the float sum of squares, is below 2 range.
std::vector<int> featuresInDisc(const std::vector<CornerFeature>& a, Point2f centre, float range) {
    const float limit = 2.0f * range;
    std::vector<int> inside;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
        const float dx = a[i].x - centre.x, dy = a[i].y - centre.y;
        const float distance = static_cast<float>(std::sqrt(double(dx * dx + dy * dy)));
        if (distance < limit) inside.push_back(i);
    }
    return inside;
}

}  // namespace

void RobustEstimator::matchFeatures(const std::vector<CornerFeature>& a,
                                    const std::vector<CornerFeature>& b, Matrix<float>& T,
                                    Point2f centre, float range, float searchRadius,
                                    float threshold) {
    const std::vector<Point2f> tb = transformPoints(T, positionsOf(b));
    const std::vector<int> queries = featuresInDisc(a, centre, range);
    // An attempt keeps the partner found below best = 10 when its distance
    // is below the attempt's threshold; the partner itself does not depend
    // on the threshold, so it is searched once for every attempt.
    const std::vector<DescriptorPartner> partners = nearestDescriptorPartners(
        a, queries, b, tb, searchRadius, std::min(kFirstBest, lastThreshold(threshold)));

    const size_t need = std::min<size_t>(kMaxKept, b.size() / 2);
    std::vector<Point2f> pa, pb;  // kept pairs of every attempt so far
    std::vector<CandidatePair> pairs;
    for (;;) {
        pairs.clear();
        for (int i : queries)
            if (partners[i].index >= 0 && partners[i].distance < threshold)
                pairs.push_back({partners[i].distance, i, partners[i].index});
        const size_t keep = std::min<size_t>(kMaxKept, 5 * pairs.size() / 6);
        std::partial_sort(pairs.begin(), pairs.begin() + keep, pairs.end());
        for (size_t k = 0; k < keep; ++k) {
            pa.push_back(positionOf(a[pairs[k].indexA]));
            pb.push_back(positionOf(b[pairs[k].indexB]));
        }
        if (pa.size() >= need) break;
        threshold *= 2.0f;
        if (!(threshold > 0.0f) || threshold > kThresholdLimit) {
            T = identityMatrixF(3);
            return;
        }
    }
    if (onConsensusInput) onConsensusInput(pa, pb);
    Matrix<float> R(3, 3);
    ransacAffine(pa, pb, R);
    T = R;
}
