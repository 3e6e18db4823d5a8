#pragma once

#include <vector>

#include "CornerFeature.h"
#include "vectors.h"

// The partner of one feature in the coarse matching.
struct DescriptorPartner {
    int index = -1;         // in the second list, -1 for none
    float distance = 0.0f;  // descriptorDistance to it
};

// For each feature a[i] with i in queries, the feature b[j] whose mapped
// position mappedB[j] lies near it, the squared float distance
// (a.x - x)^2 + (a.y - y)^2 strictly below searchRadius^2 (float), and
// whose descriptor distance is the smallest strictly below ceiling; the
// lowest j among equal distances. This is what a scan over j in increasing
// order with "d < best" finds; a position grid over mappedB limits the
// scan to the features near a[i] without changing the result. The result
// has one entry per feature of a; entries not in queries stay empty.
// mappedB has one position per feature of b (a broken invariant throws).
// The candidates are scored eight at a time where the processor has AVX2,
// else four at a time; `widest` false takes four everywhere (the same
// result).
std::vector<DescriptorPartner> nearestDescriptorPartners(const std::vector<CornerFeature>& a,
                                                         const std::vector<int>& queries,
                                                         const std::vector<CornerFeature>& b,
                                                         const std::vector<Point2f>& mappedB,
                                                         float searchRadius, float ceiling,
                                                         bool widest = true);
