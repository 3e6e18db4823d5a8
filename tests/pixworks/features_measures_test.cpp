/*
 * Tests that compare three response measures with plain window sums written out here, on random
 * images and on small pictures with known answers. Most comparisons are exact, so the references
 * must keep their order of additions and their mix of float and double; a rearranged sum can
 * differ in the last bit. The measures treat the border differently: two of them leave it as it
 * was, while the band-pass measure fills it with the band-pass value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "box_filters.h"
#include "response_measures.h"

namespace {

Matrix<float> randomImage(int rows, int cols, unsigned seed, float low = -20, float high = 20) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(low, high);
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = value(rng);
    return m;
}

Matrix<float> filled(int rows, int cols, float value) {
    Matrix<float> m(rows, cols);
    m = value;
    return m;
}

// Central differences, enough to make gradients of a test picture.
void gradients(const Matrix<float>& image, Matrix<float>& gx, Matrix<float>& gy) {
    // The outermost rows and columns keep gradient 0. The difference is not halved, so a step from
    // 0 to 100 gives 100 in both pixels beside it.
    gx = filled(image.rows, image.cols, 0);
    gy = filled(image.rows, image.cols, 0);
    for (int r = 1; r + 1 < image.rows; ++r)
        for (int c = 1; c + 1 < image.cols; ++c) {
            gx.at(r, c) = image.at(r, c + 1) - image.at(r, c - 1);
            gy.at(r, c) = image.at(r + 1, c) - image.at(r - 1, c);
        }
}

float referenceMinEigen(const Matrix<float>& gx, const Matrix<float>& gy, int r, int c) {
    float sxx = 0, sxy = 0, syy = 0;
    // Sums each column of the 5 x 5 window first and then adds the columns. Adding all 25 products
    // in one run could round differently and break the exact comparison.
    for (int dx = -2; dx <= 2; ++dx) {
        float cxx = 0, cxy = 0, cyy = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            const float x = gx.at(r + dy, c + dx), y = gy.at(r + dy, c + dx);
            cxx += x * x;
            cxy += x * y;
            cyy += y * y;
        }
        sxx += cxx;
        sxy += cxy;
        syy += cyy;
    }
    // The smaller eigenvalue of the matrix (sxx, sxy; sxy, syy). With sxx = 100, syy = 36 and sxy
    // = 0 it is (136 - 64) / 2 = 36, so the score is 6 x 0.0325 = 0.195. Rounding can push it just
    // below 0, hence the clamp before the root.
    const float lambda =
        ((sxx + syy) - std::sqrt(4 * sxy * sxy + (sxx - syy) * (sxx - syy))) * 0.5f;
    return std::sqrt(std::max(lambda, 0.0f)) * 0.0325f;
}

TEST(MinEigenScoreMap, EqualsThePlainWindowSumAndLeavesTheBorder) {
    for (auto [rows, cols] : {std::pair{30, 41}, std::pair{5, 5}, std::pair{7, 12}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
        const Matrix<float> gx = randomImage(rows, cols, 1), gy = randomImage(rows, cols, 2);
        Matrix<float> response = filled(rows, cols, -7);
        minEigenScoreMap(gx, gy, response);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const bool inside = r >= 2 && r <= rows - 3 && c >= 2 && c <= cols - 3;
                ASSERT_EQ(response.at(r, c), inside ? referenceMinEigen(gx, gy, r, c) : -7.0f)
                    << r << ", " << c;
            }
    }
    // Four rows cannot hold a 5 x 5 window. Scores are never negative, so a single written pixel
    // would raise the maximum above -7.
    Matrix<float> small = filled(4, 30, -7);
    minEigenScoreMap(filled(4, 30, 1), filled(4, 30, 1), small);
    EXPECT_EQ(small.maxValue(), -7.0f);
}

TEST(MinEigenScoreMap, FlatIsZeroEdgeIsNearZeroCornerIsPositive) {
    Matrix<float> edge = filled(21, 21, 0), corner = filled(21, 21, 0);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            if (c >= 10) edge.at(r, c) = 100;
            if (c >= 10 && r >= 10) corner.at(r, c) = 100;
        }
    Matrix<float> gx, gy, response;
    gradients(filled(21, 21, 50), gx, gy);
    response = filled(21, 21, 0);
    minEigenScoreMap(gx, gy, response);
    EXPECT_EQ(response.at(10, 10), 0.0f);
    gradients(edge, gx, gy);
    minEigenScoreMap(gx, gy, response);
    // Saved now because the next call overwrites the same response.
    const float edgeScore = response.at(10, 10);
    gradients(corner, gx, gy);
    minEigenScoreMap(gx, gy, response);
    EXPECT_LT(edgeScore, 0.01f);
    EXPECT_GT(response.at(10, 10), 1.0f);
}

Matrix<float> referenceBandPass(const Matrix<float>& image) {
    Matrix<float> b = image;
    // The result is smoothed minus original, so a bright spot comes out negative. The score
    // squares it, but the border keeps the sign.
    for (int i = 0; i < 4; ++i) lowPass(b, 3);
    b -= image;
    return b;
}

TEST(BandPassScoreMap, EqualsThePlainDiamondSumAndKeepsTheBandPassBorder) {
    const int rows = 25, cols = 33;
    const Matrix<float> image = randomImage(rows, cols, 3, 0, 255);
    const Matrix<float> gx = randomImage(rows, cols, 4), gy = randomImage(rows, cols, 5);
    const Matrix<float> b = referenceBandPass(image);
    Matrix<float> response;
    bandPassScoreMap(image, gx, gy, response);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            float expected = b.at(r, c);
            if (r >= 3 && r <= rows - 4 && c >= 3 && c <= cols - 4) {
                float sxx = 0, sxy = 0, syy = 0;
                // The diamond has rows of 1, 3, 5, 3 and 1 pixels, 13 in all.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2 + std::abs(dy); dx <= 2 - std::abs(dy); ++dx) {
                        const float x = gx.at(r + dy, c + dx), y = gy.at(r + dy, c + dx);
                        sxx += x * x;
                        sxy += x * y;
                        syy += y * y;
                    }
                const float v = b.at(r, c);
                // The determinant over the squared trace is at most 1/4, reached when both
                // directions are equally strong. With v = 2, sxx = syy = 2 and sxy = 0 the score
                // is 4 x 4 / 16 x 3 = 3.
                expected = float(
                    double((v * v * (sxx * syy - sxy * sxy)) / ((sxx + syy) * (sxx + syy))) * 3.0);
            }
            ASSERT_EQ(response.at(r, c), expected) << r << ", " << c;
        }
}

TEST(BandPassScoreMap, FlatGradientsGiveZeroNotNaN) {
    // A corner in the lower right; the upper left has no gradient at all.
    Matrix<float> image = filled(30, 30, 10);
    for (int r = 18; r < 30; ++r)
        for (int c = 18; c < 30; ++c) image.at(r, c) = 90;
    Matrix<float> gx, gy, response;
    gradients(image, gx, gy);
    bandPassScoreMap(image, gx, gy, response);
    for (int i = 0; i < response.getSize(); ++i)
        ASSERT_FALSE(std::isnan(response.data[i])) << "element " << i;
    // All gradients around (8, 8) are 0, so the plain formula would divide 0 by 0 there; the
    // expected score is 0.
    EXPECT_EQ(response.at(8, 8), 0.0f);
    EXPECT_GT(response.at(18, 18), 0.0f);
    for (int i = 0; i < 3; ++i) lowPass(response, 3);  // the worker's smoothing keeps the corner
    EXPECT_GT(response.at(18, 18), 0.0f);
    Matrix<float> small;
    bandPassScoreMap(filled(6, 6, 1), filled(6, 6, 0), filled(6, 6, 0), small);
    EXPECT_EQ(small.rows, 6);
}

float referenceSymmetry(const Matrix<float>& image, int r, int c) {
    float s = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            // a compares the pixel with its partner a quarter turn away about the centre, b with
            // the one half a turn away. Differences under the quarter turn raise the score and
            // those under the half turn lower it; a negative total becomes 0.
            const float p = image.at(r + dy, c + dx);
            const double a = p - image.at(r - dx, c + dy);
            const float b = p - image.at(r - dy, c - dx);
            s = float(a * a * double(0.70710677f) + double(s) - double(b * b));
        }
    return s > 0 ? float(double(s) * 0.01) : 0.0f;
}

TEST(SymmetryScoreMap, EqualsThePlainWindowSum) {
    const Matrix<float> image = randomImage(20, 27, 6, 0, 255);
    Matrix<float> response = filled(20, 27, -7);
    symmetryScoreMap(image, response);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 27; ++c) {
            const bool inside = r >= 3 && r <= 16 && c >= 3 && c <= 23;
            ASSERT_EQ(response.at(r, c), inside ? referenceSymmetry(image, r, c) : -7.0f)
                << r << ", " << c;
        }
}

TEST(SymmetryScoreMap, ConstantIsZeroAndOppositeQuadrantsScoreAbout1018) {
    Matrix<float> response = filled(15, 15, -7);
    symmetryScoreMap(filled(15, 15, 42), response);
    for (int r = 3; r <= 11; ++r)
        for (int c = 3; c <= 11; ++c) ASSERT_EQ(response.at(r, c), 0.0f);
    Matrix<float> quadrants = filled(15, 15, 0);
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c) {
            // Pixels on the two axes are 0 and turn onto each other, which leaves 36 of the 49 in
            // the window. A quarter turn flips their sign, so each adds 2 squared = 4, and a half
            // turn changes nothing.
            const int product = (r - 7) * (c - 7);
            quadrants.at(r, c) = product > 0 ? 1.0f : product < 0 ? -1.0f : 0.0f;
        }
    symmetryScoreMap(quadrants, response);
    EXPECT_NEAR(response.at(7, 7), 36 * 4 * 0.70710677 * 0.01, 1e-5);
    EXPECT_NEAR(response.at(7, 7), 1.018, 1e-3);
    Matrix<float> small = filled(6, 20, -7);
    symmetryScoreMap(filled(6, 20, 1), small);
    EXPECT_EQ(small.maxValue(), -7.0f);
}

TEST(ResponseMeasures, ImagesOfDifferentShapesAreRefused) {
    Matrix<float> image = filled(20, 20, 1), other = filled(20, 19, 1),
                  response = filled(20, 20, 0);
    Matrix<float> narrow = filled(19, 20, 0);
    // One matrix differs in columns and the other in rows, so both dimensions must be compared.
    // Only bandPassScoreMap is shown to take an unsized response and give it the image's shape.
    EXPECT_THROW(minEigenScoreMap(image, other, response), const char*);
    EXPECT_THROW(minEigenScoreMap(image, image, narrow), const char*);
    EXPECT_THROW(bandPassScoreMap(image, image, other, response), const char*);
    EXPECT_THROW(symmetryScoreMap(image, narrow), const char*);
    Matrix<float> unsized;
    EXPECT_NO_THROW(bandPassScoreMap(image, image, image, unsized));
    EXPECT_EQ(unsized.rows, 20);
}

}  // namespace
