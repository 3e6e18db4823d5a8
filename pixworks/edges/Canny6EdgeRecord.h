#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Matrix.h"
#include "RobustEstimator.h"
#include "corner_features.h"

// The record ccanny5 keeps of one frame: pyramid levels (level 0 the
// converted frame, each next one halveImage of the one before, so every
// level stays unsmoothed) up to the compared level `level`, or a deeper one
// asked for, and at `level` its corner features and an estimator prepared
// for that level's size. The other slots stay empty: nothing reads them.
// The step itself holds levels 0 and 1 only when it reads them.
struct Canny6EdgeRecord {
    static constexpr int kLevels = 5;
    static constexpr int kFastThreshold = 3;
    static constexpr int kFeaturesPerColumn = 40;

    int32_t level = 0;
    std::array<Matrix<float>, kLevels> levels;
    std::array<std::unique_ptr<FeatureImage>, kLevels> featureImages;
    std::array<std::unique_ptr<RobustEstimator>, kLevels> estimators;
};

// Fills `record` (new, or one used before: its storage is reused and its
// content replaced) from width x height 16-bit samples (convertFrameSamples
// with `videoFormat`): levels 0 to max(level, deepestLevel), the others
// emptied, then the features and the estimator of `level` (both 0 to 4;
// inlier radius max(columns / 32, 8), cells of 4 x that radius). Without
// `keepUnread` the images the step does not read are not made: level 0 is
// left empty (0 x 0) unless `level` is 0 (level 1 is made straight from the
// samples, the same bits), level 1 too of video samples on AVX2 processors
// when `level` is 2 or more and `deepestLevel` is not 1 (level 2 is then
// made straight from the samples, the same bits), and the feature image's
// derivative maps dx and dy are left as they were (the descriptions form the
// same gradients around each described pixel).
void buildEdgeRecord6(Canny6EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat, int level, int deepestLevel = 0, bool keepUnread = true);
