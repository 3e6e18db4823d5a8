#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Matrix.h"
#include "RobustEstimator.h"
#include "corner_features.h"

// The record ccanny7 keeps of one frame: the frame's size, pyramid level 1
// (halveImage of the converted frame, so it stays unsmoothed; level 0 is
// left empty: nothing reads it), and for level 1 its corner features and an
// estimator prepared for its size (slot 0 empty).
struct Canny7EdgeRecord {
    static constexpr int kLevels = 2;

    int32_t width = 0;
    int32_t height = 0;
    std::array<Matrix<float>, kLevels> levels;
    std::array<std::unique_ptr<FeatureImage>, kLevels> featureImages;
    std::array<std::unique_ptr<RobustEstimator>, kLevels> estimators;
};

// Fills `record` (new, or one used before: its storage is reused and its
// content replaced) from width x height 16-bit samples
// (convertFrameSamples with `videoFormat`): the size and level 1, then the
// features (threshold 3, 4 per column) and the estimator (inlier radius
// max(columns / 64, 4), cells of twice that radius).
void buildEdgeRecord7(Canny7EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat);
