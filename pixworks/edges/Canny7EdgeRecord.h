#pragma once

#include <array>
#include <memory>

#include "Matrix.h"
#include "RobustEstimator.h"
#include "corner_features.h"

// The record ccanny7 keeps of one frame: four pyramid levels (level 0 the
// converted frame, each next one halveImage of a copy of the one before, so
// every level stays unsmoothed), and for levels 1 to 3 their corner
// features and an estimator prepared for the level's size (slot 0 empty).
struct Canny7EdgeRecord {
    static constexpr int kLevels = 4;

    std::array<Matrix<float>, kLevels> levels;
    std::array<std::unique_ptr<FeatureImage>, kLevels> featureImages;
    std::array<std::unique_ptr<RobustEstimator>, kLevels> estimators;
    std::array<Matrix<float>, kLevels - 1> smoothed;  // the halving's copies
};

// Fills a new `record` from width x height 16-bit samples (convertFrameSamples
// with `videoFormat`): the levels, then for levels 1 to 3 the features
// (threshold 3, 4 per column) and the estimator (inlier radius
// max(columns / 64, 4), cells of twice that radius).
void buildEdgeRecord7(Canny7EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat);
