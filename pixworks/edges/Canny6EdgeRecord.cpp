/*
 * Rebuilds one frame's pyramid levels, then the features and estimator of the compared level, in a
 * record that may still hold an earlier frame. The levels come first because the features and
 * estimator are prepared from the finished image of `level`.
 */
#include "Canny6EdgeRecord.h"

#include <algorithm>
#include <utility>

#include "feature_level.h"
#include "invariant.h"

void buildEdgeRecord6(Canny6EdgeRecord& record, int width, int height, const uint16_t* samples,
                      bool videoFormat, int level, int deepestLevel, bool keepUnread) {
    INVARIANT(level >= 0 && level < Canny6EdgeRecord::kLevels);
    INVARIANT(deepestLevel >= 0 && deepestLevel < Canny6EdgeRecord::kLevels);
    static constexpr FeatureLevelSettings kSettings{Canny6EdgeRecord::kFastThreshold,
                                                    Canny6EdgeRecord::kFeaturesPerColumn, 32, 8,
                                                    4};
    record.level = level;
    // Level 1 with deepestLevel 3 gives built 4 and the mask 0b1010 below. A deepestLevel of 0
    // adds no bit to the mask.
    const int built = std::max(level, deepestLevel) + 1;
    // The compared level and the deeper one asked for are read.
    const unsigned read = (1u << level) | (deepestLevel > 0 ? 1u << deepestLevel : 0u);
    buildPyramidLevels(record.levels.data(), built, samples, width, height, videoFormat,
                       keepUnread ? kAllPyramidLevels : read);
    clearPyramidLevels(record.levels.data(), built, Canny6EdgeRecord::kLevels);
    // Moved out before the loops empty every slot, so the old feature image of this level can be
    // reused; it is null if that slot was empty.
    std::unique_ptr<FeatureImage> features = std::move(record.featureImages[level]);
    for (auto& slot : record.featureImages) slot.reset();
    for (auto& slot : record.estimators) slot.reset();
    prepareFeatureLevel(record.levels[level], kSettings, features, record.estimators[level],
                        keepUnread ? PatchGradientSource::StoredMaps
                                   : PatchGradientSource::FromImage);
    record.featureImages[level] = std::move(features);
}
