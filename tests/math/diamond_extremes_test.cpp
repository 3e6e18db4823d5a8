// The 13-pixel diamond min/max against a plain search of |dx| + |dy| <= 2.
#include "diamond_extremes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Tests diamondExtremes in two ways. One odd pixel moved through a 7 x 7 image shows which offsets
// the result depends on, and random float and byte images compare it with plainSearch, the slow
// reference. Both hand over a pointer to the centre pixel and the row width, so every centre used
// here has at least two pixels around it.
template <class T>
DiamondExtremes<T> plainSearch(const std::vector<T>& image, int width, int x, int y) {
    DiamondExtremes<T> e{image[y * width + x], image[y * width + x]};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Leaves 13 of the 25 offsets, in rows of 1, 3, 5, 3 and 1: (1, 1) sums to 2 and
            // stays, (2, 1) sums to 3 and goes.
            if (std::abs(dx) + std::abs(dy) > 2) continue;
            const T v = image[(y + dy) * width + x + dx];
            e.min = std::min(e.min, v);
            e.max = std::max(e.max, v);
        }
    return e;
}

TEST(DiamondExtremes, EachOfTheThirteenOffsetsCountsAndNoOtherDoes) {
    const int width = 7;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
            std::vector<float> image(49, 1.0f);
            image[(3 + dy) * width + 3 + dx] = 9.0f;
            const DiamondExtremes<float> high = diamondExtremes(&image[3 * width + 3], width);
            // Overwrites the same pixel, so the other 48 are still 1 and only the minimum may
            // move.
            image[(3 + dy) * width + 3 + dx] = -9.0f;
            const DiamondExtremes<float> low = diamondExtremes(&image[3 * width + 3], width);
            const bool inside = std::abs(dx) + std::abs(dy) <= 2;
            EXPECT_EQ(high.max, inside ? 9.0f : 1.0f);
            EXPECT_EQ(high.min, 1.0f);
            EXPECT_EQ(low.min, inside ? -9.0f : 1.0f);
            EXPECT_EQ(low.max, 1.0f);
        }
    }
}

TEST(DiamondExtremes, EqualsThePlainSearchOnRandomImages) {
    std::mt19937 random(13);
    const int width = 23, height = 17;
    std::vector<float> floats(width * height);
    std::vector<uint8_t> bytes(width * height);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (int i = 0; i < width * height; ++i) {
        floats[i] = value(random);
        bytes[i] = static_cast<uint8_t>(random());
    }
    // The margin of two keeps plainSearch, which has no bounds checks, inside the image.
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
            const DiamondExtremes<float> f = diamondExtremes(&floats[y * width + x], width);
            const DiamondExtremes<float> fr = plainSearch(floats, width, x, y);
            EXPECT_EQ(f.min, fr.min);
            EXPECT_EQ(f.max, fr.max);
            const DiamondExtremes<uint8_t> b = diamondExtremes(&bytes[y * width + x], width);
            const DiamondExtremes<uint8_t> br = plainSearch(bytes, width, x, y);
            EXPECT_EQ(b.min, br.min);
            EXPECT_EQ(b.max, br.max);
        }
    }
}

}  // namespace
