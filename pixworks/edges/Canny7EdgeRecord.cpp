#include "Canny7EdgeRecord.h"

#include "feature_level.h"

void buildEdgeRecord7(Canny7EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat) {
    static constexpr FeatureLevelSettings kSettings{3, 4, 64, 4, 2};
    buildPyramidLevels(record.levels.data(), record.smoothed.data(), Canny7EdgeRecord::kLevels,
                       samples, width, height, videoFormat);
    for (int k = 1; k < Canny7EdgeRecord::kLevels; ++k)
        prepareFeatureLevel(record.levels[k], kSettings, record.featureImages[k],
                            record.estimators[k]);
}
