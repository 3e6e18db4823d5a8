#pragma once

#include <cstdint>
#include <memory>

#include "Matrix.h"
#include "RobustEstimator.h"
#include "corner_features.h"

// How an edge record prepares one pyramid level for matching: the corner
// feature settings, and the estimator's inlier radius
// max(columns / radiusDivisor, minimumRadius) with cells of
// cellsPerRadius x that radius.
struct FeatureLevelSettings {
    int fastThreshold;
    int perColumn;
    int radiusDivisor;
    int minimumRadius;
    int cellsPerRadius;
};

// Every level of buildPyramidLevels held.
constexpr unsigned kAllPyramidLevels = ~0u;

// level k + 1 := halveImage of levels[k] for k = 0 to count - 2, after
// levels[0] is the converted frame (convertFrameSamples of width x height
// samples with `videoFormat`); so every level stays unsmoothed. Levels whose
// bit (1 << k) is clear in `held` may be left empty (0 x 0) when nothing
// below needs them whole: level 0 (count >= 2; level 1 is made straight from
// the samples, the same bits) and then level 1 (count >= 3, as
// halveSamplesTwice leaves it: level 2 made from the samples in one pass,
// the same bits). The last level is always held. Levels keep their storage
// when their size is unchanged.
void buildPyramidLevels(Matrix<float>* levels, int count, const uint16_t* samples, int width,
                        int height, bool videoFormat, unsigned held = kAllPyramidLevels);

// Empties the level slots from `first` to `count` - 1 (0 x 0).
void clearPyramidLevels(Matrix<float>* levels, int first, int count);

// Fills `features` from `level` (a record of another size, or none, is
// replaced by a new one; `gradients` as in extractCornerFeatures) and sets
// `estimator` to a new one prepared for the level's size.
void prepareFeatureLevel(const Matrix<float>& level, const FeatureLevelSettings& settings,
                         std::unique_ptr<FeatureImage>& features,
                         std::unique_ptr<RobustEstimator>& estimator,
                         PatchGradientSource gradients = PatchGradientSource::StoredMaps);
