#pragma once

#include <array>
#include <memory>

#include "Matrix.h"
#include "RobustEstimator.h"
#include "corner_features.h"

// The record ccanny7 keeps of one frame: pyramid levels 0 (the converted
// frame) and 1 (halveImage of level 0, so it stays unsmoothed), and for
// level 1 its corner features and an estimator prepared for its size (slot
// 0 empty).
struct Canny7EdgeRecord {
    static constexpr int kLevels = 2;

    std::array<Matrix<float>, kLevels> levels;
    std::array<std::unique_ptr<FeatureImage>, kLevels> featureImages;
    std::array<std::unique_ptr<RobustEstimator>, kLevels> estimators;
};

// Fills `record` (new, or one used before: its storage is reused and its
// content replaced) from width x height 16-bit samples
// (convertFrameSamples with `videoFormat`): the levels, then for level 1 the
// features (threshold 3, 4 per column) and the estimator (inlier radius
// max(columns / 64, 4), cells of twice that radius).
void buildEdgeRecord7(Canny7EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat);
