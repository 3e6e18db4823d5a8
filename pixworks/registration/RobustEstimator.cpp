/*
 * Registers two feature lists in two steps: a coarse fit of one transform, then a fine search for
 * partners that agree in both directions. estimate runs both, estimateTransform stops after the
 * first, and estimateTwoPass repeats the coarse fit with tighter settings for printing only. The
 * coarse stage has to come first because the fine search uses b2a and its inverse to bring the two
 * lists into one frame. RDIST is shared state: it sets the fine cost bound and also the inlier
 * radius of the consensus search.
 */
#include "RobustEstimator.h"

#include <cmath>
#include <iomanip>
#include <string>

#include "ConsoleLine.h"
#include "FeatureGrid.h"
#include "fine_partners.h"
#include "err.h"
#include "matrix_algebra.h"
#include "point_transforms.h"
#include "transform_compose.h"

namespace {

constexpr float kFirstThreshold = 0.0225f;
// Fine pairs have descriptor distances strictly below this.
constexpr float kFineDescriptorLimit = 0.0225f;

void requireAtLeastOne(const char* setting, int32_t value) {
    if (value >= 1) return;
    const std::string text = std::string(setting) + " is " + std::to_string(value);
    err("RobustEstimator: %s, must be at least 1", text.c_str());
}

// The coarse-stage search area of a frame: centre, range and search radius.
struct CoarseArea {
    Point2f centre;
    float range;
    float searchRadius;
};

CoarseArea coarseArea(int32_t width, int32_t height, int32_t searchDivisor) {
    // For 1920 x 1080 and divisor 4 this gives centre (960, 540), range 600 and search radius 480.
    // The radius is an integer division, so a width of 30 gives 7.
    return CoarseArea{Point2f{static_cast<float>(width * 0.5), static_cast<float>(height * 0.5)},
                      static_cast<float>((double(width) + double(height)) * 0.2),
                      static_cast<float>(width / searchDivisor)};
}

}  // namespace

void RobustEstimator::coarseStage(const std::vector<CornerFeature>& a,
                                  const std::vector<CornerFeature>& b) {
    requireAtLeastOne("width", width);
    requireAtLeastOne("height", height);
    requireAtLeastOne("cellSize", cellSize);
    matches.clear();

    // Matching works on a local matrix, so b2a keeps its former value if matchFeatures throws;
    // matches is already empty by then.
    Matrix<float> T = identityMatrixF(3);
    const CoarseArea area = coarseArea(width, height, 4);
    matchFeatures(a, b, T, area.centre, area.range, area.searchRadius, kFirstThreshold);
    b2a = T;
}

void RobustEstimator::estimateTransform(const std::vector<CornerFeature>& a,
                                        const std::vector<CornerFeature>& b) {
    coarseStage(a, b);
    // Drops fine results of an earlier estimate, which would not belong to the new b2a.
    matchCount = 0;
    points0.clear();
    points1.clear();
}

void RobustEstimator::estimate(const std::vector<CornerFeature>& a,
                               const std::vector<CornerFeature>& b) {
    coarseStage(a, b);

    const std::vector<Point2f> positionsA = positionsOf(a), positionsB = positionsOf(b);
    const FeatureGrid gridA(positionsA, width, height, cellSize);
    const FeatureGrid gridB(positionsB, width, height, cellSize);
    // b2a maps b onto a, so its inverse is needed to look up features of a in the grid of b.
    const std::vector<Point2f> aInB = transformPoints(inverse(b2a), positionsA);
    const std::vector<Point2f> bInA = transformPoints(b2a, positionsB);

    // Costs: (distance in a between a_i and mapped b_j, plus 10) times the
    // descriptor distance, for descriptor distances below the limit.
    const float bound = static_cast<float>(10.0 * RDIST);
    std::vector<int32_t> forward = cheapestFinePartners(a, positionsA, aInB, b, bInA, gridB, width,
                                                        height, bound, kFineDescriptorLimit);
    // Mapped positions of b are passed twice because gridA and the cost distance both use the
    // frame of a. Both directions thus measure cost in the same units.
    const std::vector<int32_t> reverse = cheapestFinePartners(
        b, bInA, bInA, a, positionsA, gridA, width, height, bound, kFineDescriptorLimit);

    matchCount = 0;
    points0.clear();
    points1.clear();
    for (size_t i = 0; i < forward.size(); ++i) {
        // Keeps a pair only if each side chose the other: with forward[3] = 8 but reverse[8] = 5,
        // feature 3 becomes -1. The sign test comes first because a negative value cannot index
        // reverse.
        if (forward[i] < 0 || reverse[forward[i]] != static_cast<int32_t>(i)) {
            forward[i] = -1;
            continue;
        }
        ++matchCount;
        // Both lists grow together, so points0[k] and points1[k] are one pair and their length
        // equals matchCount.
        points0.push_back(positionsA[i]);
        points1.push_back(positionsB[forward[i]]);
    }
    matches = std::move(forward);
}

void RobustEstimator::estimateTwoPass(const std::vector<CornerFeature>& a,
                                      const std::vector<CornerFeature>& b) {
    ConsoleLine() << std::setw(15) << RDIST << " RDIST\n";
    const CoarseArea wide = coarseArea(width, height, 4);
    Matrix<float> T = identityMatrixF(3);
    matchFeatures(a, b, T, wide.centre, wide.range, wide.searchRadius, kFirstThreshold);
    ConsoleLine() << std::setw(15) << a.size() << " vertices0.size()\n";

    const int32_t radius = RDIST;
    // Halved through the member because the consensus search reads its radius there; 5 becomes 2.
    // Both the normal path and the catch block restore it.
    RDIST = radius / 2;
    const CoarseArea narrow = coarseArea(width, height, 32);
    // The second pass refines the first result, which is why it can search a radius of only width
    // / 32.
    Matrix<float> T2 = T;
    try {
        matchFeatures(a, b, T2, narrow.centre, narrow.range, narrow.searchRadius, 0.09f);
    } catch (...) {
        RDIST = radius;
        throw;
    }
    RDIST = radius;
    printMatrix("b2aL", T2);
}
