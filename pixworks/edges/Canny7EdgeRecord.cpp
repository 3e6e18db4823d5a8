/*
 * Refills a record with the frame's size, pyramid level 1 and that level's features and estimator;
 * the level must be built before prepareFeatureLevel reads it.
 */
#include "Canny7EdgeRecord.h"

#include "feature_level.h"

void buildEdgeRecord7(Canny7EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat) {
    static constexpr FeatureLevelSettings kSettings{3, 4, 64, 4, 2};
    record.width = width;
    record.height = height;
    buildPyramidLevels(record.levels.data(), Canny7EdgeRecord::kLevels, samples, width, height,
                       videoFormat, false);
    prepareFeatureLevel(record.levels[1], kSettings, record.featureImages[1], record.estimators[1]);
}
