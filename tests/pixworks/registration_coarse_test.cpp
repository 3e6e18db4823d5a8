#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "nearest_descriptor.h"
#include "registration_scene.h"

namespace {

// The plain scan of the coarse stage: j in increasing order, taken when its
// squared distance is below the radius squared and its descriptor distance
// below both the threshold and the best so far (starting at 10).
std::vector<int> plainScan(const std::vector<CornerFeature>& a, const std::vector<CornerFeature>& b,
                           const std::vector<Point2f>& mappedB, float searchRadius,
                           float threshold) {
    std::vector<int> partner(a.size(), -1);
    for (size_t i = 0; i < a.size(); ++i) {
        float best = 10.0f;
        for (size_t j = 0; j < b.size(); ++j) {
            const float dx = a[i].x - mappedB[j].x, dy = a[i].y - mappedB[j].y;
            if (!(dx * dx + dy * dy < searchRadius * searchRadius)) continue;
            const float d = descriptorDistance(a[i], b[j]);
            if (d < threshold && d < best) {
                partner[i] = static_cast<int>(j);
                best = d;
            }
        }
    }
    return partner;
}

// Features in clusters, half with descriptors of four levels (many equal
// distances), half with random ones; some far away or not finite.
std::vector<CornerFeature> clusteredFeatures(int n, std::mt19937& engine) {
    std::uniform_int_distribution<int> cell(0, 7), level(0, 3);
    std::uniform_real_distribution<float> spread(-40, 40), unit(0, 0.3f);
    std::vector<CornerFeature> f;
    for (int k = 0; k < n; ++k) {
        CornerFeature c = featureAt(80.0f * cell(engine) + spread(engine), 60.0f * cell(engine));
        const int shared = level(engine);
        for (int d = 0; d < 12; ++d) c.descriptor[d] = k % 2 ? 0.125f * shared : unit(engine);
        f.push_back(c);
    }
    f[1].x = std::numeric_limits<float>::infinity();
    f[2].y = std::nanf("");
    f[3].x = 1e30f;
    f[4].x = -1e30f;
    return f;
}

TEST(NearestDescriptorPartners, FindsWhatThePlainScanFinds) {
    const float inf = std::numeric_limits<float>::infinity();
    const float radii[] = {0.0f, 1.0f, 37.5f, 160.0f, -50.0f, 1e6f, inf, std::nanf("")};
    const float thresholds[] = {0.0225f, 0.36f, 2.88f, 6.0f};
    std::mt19937 engine(5);
    const std::vector<CornerFeature> a = clusteredFeatures(300, engine);
    const std::vector<CornerFeature> b = clusteredFeatures(250, engine);
    const AffineMap map = mapAbout(12, 1.1, 0.9, 320, 240, 25, -15);
    std::vector<Point2f> mappedB;
    for (const CornerFeature& f : b) mappedB.push_back(map.apply(positionOf(f)));
    // Queries all of a, or all but the two far away (so that the grid is
    // not stretched over 1e30).
    std::vector<int> everyA(a.size()), nearA;
    for (size_t i = 0; i < a.size(); ++i) everyA[i] = static_cast<int>(i);
    for (size_t i = 0; i < a.size(); ++i)
        if (i != 3 && i != 4) nearA.push_back(static_cast<int>(i));

    // The partner below a ceiling at or above the threshold, kept when its
    // distance is below the threshold, is the partner of the scan.
    for (float radius : radii)
        for (float threshold : thresholds)
            for (float ceiling : {std::min(10.0f, threshold), 10.0f})
                for (const std::vector<int>* queries : {&everyA, &nearA})
                    for (bool widest : {true, false}) {
                        SCOPED_TRACE(::testing::Message() << "radius " << radius << ", threshold "
                                                          << threshold << ", ceiling " << ceiling
                                                          << ", " << queries->size() << " queries"
                                                          << (widest ? "" : ", four lanes"));
                        const std::vector<DescriptorPartner> partners =
                            nearestDescriptorPartners(a, *queries, b, mappedB, radius, ceiling, widest);
                        const std::vector<int> expected = plainScan(a, b, mappedB, radius, threshold);
                        for (int i : *queries) {
                            const int found = partners[i].index >= 0 && partners[i].distance < threshold
                                                  ? partners[i].index
                                                  : -1;
                            ASSERT_EQ(found, expected[i]) << "feature " << i;
                            if (partners[i].index >= 0) {
                                ASSERT_EQ(partners[i].distance,
                                          descriptorDistance(a[i], b[partners[i].index]))
                                    << "feature " << i;
                            }
                        }
                    }
}

}  // namespace

// descriptorDistance as it was written before its vector form: four lanes
// of three squares each, lanes 0 and 2, then 1 and 3, then both.
static float laneByLaneDistance(const CornerFeature& p, const CornerFeature& q) {
    float lane[4];
    for (int k = 0; k < 4; ++k) {
        const float d0 = p.descriptor[k] - q.descriptor[k];
        const float d1 = p.descriptor[k + 4] - q.descriptor[k + 4];
        const float d2 = p.descriptor[k + 8] - q.descriptor[k + 8];
        lane[k] = (d0 * d0 + d1 * d1) + d2 * d2;
    }
    return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}

TEST(DescriptorDistance, SumsItsLanesInTheFixedOrder) {
    // Magnitudes far apart make every other order of the sums round
    // differently; infinities and NaN pass through as before.
    std::mt19937 engine(17);
    std::uniform_int_distribution<int> exponent(-40, 40), special(0, 40);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    auto value = [&]() {
        switch (special(engine)) {
            case 0: return inf;
            case 1: return -inf;
            case 2: return std::nanf("");
            case 3: return -0.0f;
            default: return std::ldexp(mantissa(engine), exponent(engine));
        }
    };
    for (int round = 0; round < 20000; ++round) {
        CornerFeature p, q;
        for (int k = 0; k < CornerFeature::kDescriptorSize; ++k) {
            p.descriptor[k] = value();
            q.descriptor[k] = round % 3 == 0 ? p.descriptor[k] * 0.5f : value();
        }
        const float expected = laneByLaneDistance(p, q), got = descriptorDistance(p, q);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << round;
        } else {
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << round << ": " << expected
                                                                  << " " << got;
        }
    }
}
