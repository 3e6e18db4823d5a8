/*
 * Collects the feature positions in input order, so that entry i belongs to features[i].
 */
#include "CornerFeature.h"

std::vector<Point2f> positionsOf(const std::vector<CornerFeature>& features) {
    std::vector<Point2f> positions;
    positions.reserve(features.size());
    for (const CornerFeature& f : features) positions.push_back(positionOf(f));
    return positions;
}
