/*
 * Turns a frame of 16-bit samples into a pyramid of halved images and readies single levels for
 * matching. Building starts as deep as the held bits allow and halves on down from there.
 * Preparing reads a level's pixels and size, so it comes after building and before clearing.
 */
#include "feature_level.h"

#include <algorithm>

#include "halve_image.h"
#include "sample_conversion.h"

void buildPyramidLevels(Matrix<float>* levels, int count, const uint16_t* samples, int width,
                        int height, bool videoFormat, unsigned held) {
    if (count < 2) {
        convertFrameSamples(samples, width, height, videoFormat, levels[0]);
        return;
    }
    int made = 1;  // the deepest level made so far
    if (held & 1u) {
        convertAndHalveSamples(samples, width, height, videoFormat, levels[0], levels[1]);
    } else if (count >= 3 && !(held & 2u)) {
        levels[0].resizeKeep(0, 0);
        halveSamplesTwice(samples, width, height, videoFormat, levels[1], levels[2]);
        made = 2;
    } else {
        levels[0].resizeKeep(0, 0);
        halveSamples(samples, width, height, videoFormat, levels[1]);
    }
    // With count 4 and held 0, made is 2, so only level 3 is halved here and the possibly empty
    // level 1 is not read.
    for (int k = made; k + 1 < count; ++k) halveImage(levels[k], levels[k + 1]);
}

void clearPyramidLevels(Matrix<float>* levels, int first, int count) {
    for (int k = first; k < count; ++k) levels[k].resizeKeep(0, 0);
}

void prepareFeatureLevel(const Matrix<float>& level, const FeatureLevelSettings& settings,
                         std::unique_ptr<FeatureImage>& features,
                         std::unique_ptr<RobustEstimator>& estimator,
                         PatchGradientSource gradients) {
    if (!features || features->width != level.cols || features->height != level.rows) {
        features = std::make_unique<FeatureImage>();
        sizeFeatureImage(*features, level.cols, level.rows);
    }
    extractCornerFeatures(*features, level, settings.fastThreshold, settings.perColumn, gradients);

    estimator = std::make_unique<RobustEstimator>();
    estimator->width = level.cols;
    estimator->height = level.rows;
    // Integer division: 640 columns with divisor 40 and minimum 20 give 16, raised to 20;
    // radiusDivisor must not be 0.
    estimator->RDIST = std::max(level.cols / settings.radiusDivisor, settings.minimumRadius);
    estimator->cellSize = settings.cellsPerRadius * estimator->RDIST;
}
