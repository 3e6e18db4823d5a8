#include "Canny6EdgeRecord.h"

#include <algorithm>
#include <utility>

#include "halve_image.h"
#include "invariant.h"
#include "sample_conversion.h"

void buildEdgeRecord6(Canny6EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat, int level) {
    INVARIANT(level >= 0 && level < Canny6EdgeRecord::kLevels);
    record.level = level;
    convertFrameSamples(samples, width, height, videoFormat, record.levels[0]);
    for (int k = 0; k + 1 < Canny6EdgeRecord::kLevels; ++k) {
        record.smoothed[k] = record.levels[k];
        halveImage(record.smoothed[k], record.levels[k + 1]);
    }
    const Matrix<float>& compared = record.levels[level];
    std::unique_ptr<FeatureImage> features = std::move(record.featureImages[level]);
    for (auto& slot : record.featureImages) slot.reset();
    for (auto& slot : record.estimators) slot.reset();
    if (!features || features->width != compared.cols || features->height != compared.rows) {
        features = std::make_unique<FeatureImage>();
        sizeFeatureImage(*features, compared.cols, compared.rows);
    }
    extractCornerFeatures(*features, compared, Canny6EdgeRecord::kFastThreshold,
                          Canny6EdgeRecord::kFeaturesPerColumn);
    record.featureImages[level] = std::move(features);

    auto estimator = std::make_unique<RobustEstimator>();
    estimator->width = compared.cols;
    estimator->height = compared.rows;
    estimator->RDIST = std::max(compared.cols / 32, 8);
    estimator->cellSize = 4 * estimator->RDIST;
    record.estimators[level] = std::move(estimator);
}
