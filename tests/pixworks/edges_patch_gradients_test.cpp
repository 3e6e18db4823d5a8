// The gradients the corner descriptions form around each described pixel
// are bit for bit the whole-image Sobel maps there (both of the filter's
// instruction-set paths), and descriptions and features made from them are
// those made from the maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corner_features.h"
#include "filter_support.h"
#include "patch_gradients.h"
#include "sobel.h"

namespace {

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Level-like pictures: grey noise, whole numbers around the exact-sum bound
// of the patch sums, signed zeros with tiny values, the largest values whose
// whole squares fit in 32 bits, and huge values whose sums overflow to
// infinities (and NaN from their differences).
Matrix<float> picture(const std::string& kind, int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grey(0, 255), wide(-460, 460), pick(0, 3);
    const float huge = std::numeric_limits<float>::max();
    const float tiny[] = {0.0f, -0.0f, 1e-45f, -3e-39f};
    const float extremes[] = {huge, -huge, 1.0f, -0.0f};
    const float bounds[] = {46340.0f, -46340.0f, 455.0f, -456.0f};
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) {
        if (kind == "grey")
            m.data[i] = static_cast<float>(grey(rng));
        else if (kind == "wide")
            m.data[i] = static_cast<float>(wide(rng));
        else if (kind == "zeros")
            m.data[i] = tiny[pick(rng)];
        else if (kind == "bounds")
            m.data[i] = bounds[pick(rng)];
        else
            m.data[i] = extremes[pick(rng)];
    }
    return m;
}

const char* const kKinds[] = {"grey", "wide", "zeros", "bounds", "extremes"};
// The kinds a description takes: its patch sums hold whole squares.
const char* const kDescribedKinds[] = {"grey", "wide", "zeros", "bounds"};
const int kShapes[][2] = {{11, 11}, {11, 12}, {12, 11}, {13, 19}, {23, 40}, {31, 17}};

// The patch around every pixel a description can be centred on, against
// the maps; every entry the patch holds, with column 6 past the image 0.
TEST(PatchGradients, AreTheSobelMapsAroundEveryCentre) {
    for (const bool avx2 : {true, false}) {
        allow_filter_avx2(avx2);
        for (const auto& shape : kShapes)
            for (const char* kind : kKinds) {
                SCOPED_TRACE(std::string(kind) + " " + std::to_string(shape[0]) + "x" +
                             std::to_string(shape[1]) + (avx2 ? " avx2" : " baseline"));
                const int rows = shape[0], cols = shape[1];
                const Matrix<float> image = picture(kind, rows, cols, 17u * rows + cols);
                Matrix<float> dx, dy;
                Sobel(image, dx, 1, 0, 3);
                Sobel(image, dy, 0, 1, 3);
                for (int r = 5; r <= rows - 6; ++r)
                    for (int c = 5; c <= cols - 6; ++c) {
                        PatchGradients g;
                        g.compute(image, c, r);
                        for (int dr = -5; dr <= 5; ++dr)
                            for (int dc = -5; dc <= 6; ++dc) {
                                if ((dr == -5 || dr == 5) && dc != 0) continue;
                                const bool inside = c + dc < cols;
                                const float x = dx[r + dr][c + dc], y = dy[r + dr][c + dc];
                                ASSERT_EQ(bitsOf(g.dx[dr + 5][dc + 5]), inside ? bitsOf(x) : 0u)
                                    << "dx at " << c << "," << r << " offset " << dc << "," << dr;
                                ASSERT_EQ(bitsOf(g.dy[dr + 5][dc + 5]), inside ? bitsOf(y) : 0u)
                                    << "dy at " << c << "," << r << " offset " << dc << "," << dr;
                            }
                    }
            }
    }
    allow_filter_avx2(true);
}

void expectSameFeatures(const std::vector<CornerFeature>& got,
                        const std::vector<CornerFeature>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(CornerFeature)), 0) << "feature " << i;
}

// Descriptions of random marks (dense, sparse, along the borders) from the
// image alone against those from the maps Sobel makes of it; the maps are
// not read (they hold NaN).
TEST(PatchGradients, DescriptionsFromTheImageAreThoseFromTheMaps) {
    std::mt19937 rng(46);
    for (const auto& shape : kShapes)
        for (const char* kind : kDescribedKinds)
            for (const int density : {100, 30, 3}) {
                SCOPED_TRACE(std::string(kind) + " " + std::to_string(shape[0]) + "x" +
                             std::to_string(shape[1]) + " " + std::to_string(density) + " %");
                const int rows = shape[0] * 3, cols = shape[1] * 2;
                FeatureImage maps, fromImage;
                for (FeatureImage* fi : {&maps, &fromImage}) {
                    sizeFeatureImage(*fi, cols, rows);
                    fi->image = picture(kind, rows, cols, rng());
                }
                fromImage.image = maps.image;
                std::uniform_int_distribution<int> percent(0, 99);
                for (int r = 5; r < rows - 5; ++r)
                    for (int c = 5; c < cols - 5; ++c)
                        if (percent(rng) < density || c == 5 || c == cols - 6 || r == rows - 6)
                            maps.marks[r][c] = fromImage.marks[r][c] = 1;
                Sobel(maps.image, maps.dx, 1, 0, 3);
                Sobel(maps.image, maps.dy, 0, 1, 3);
                fromImage.dx = std::numeric_limits<float>::quiet_NaN();
                fromImage.dy = std::numeric_limits<float>::quiet_NaN();
                describeMarkedCorners(maps);
                describeMarkedCorners(fromImage, PatchGradientSource::FromImage);
                expectSameFeatures(fromImage.features, maps.features);
            }
}

// The whole extraction: the same features, dx and dy left as they were.
TEST(PatchGradients, ExtractionFromTheImageGivesTheSameFeatures) {
    for (const auto& shape : kShapes)
        for (const char* kind : {"grey", "wide"}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(shape[0]) + "x" +
                         std::to_string(shape[1]));
            const int rows = shape[0] * 4, cols = shape[1] * 5;
            const Matrix<float> level = picture(kind, rows, cols, 5u * rows + cols);
            FeatureImage maps, fromImage;
            sizeFeatureImage(maps, cols, rows);
            sizeFeatureImage(fromImage, cols, rows);
            fromImage.dx = 7.0f;
            fromImage.dy = -7.0f;
            extractCornerFeatures(maps, level, 3, 40);
            extractCornerFeatures(fromImage, level, 3, 40, PatchGradientSource::FromImage);
            EXPECT_FALSE(maps.features.empty());
            expectSameFeatures(fromImage.features, maps.features);
            for (int i = 0; i < rows * cols; ++i) {
                ASSERT_EQ(fromImage.dx.data[i], 7.0f);
                ASSERT_EQ(fromImage.dy.data[i], -7.0f);
            }
        }
}

}  // namespace
