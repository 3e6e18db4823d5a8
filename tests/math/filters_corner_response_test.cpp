/*
 * Compares cornerResponse with double-precision references in its three modes: smaller eigenvalue,
 * Harris measure, and both eigenvalues with their eigenvectors. reference_tensors builds one
 * smoothed tensor per pixel from Sobel derivatives, and eigen_reference or the inline Harris
 * formula turns it into the expected values. Sobel and lowPass are shared with the references, so
 * errors in those two would not show here; a ramp with known results and a table of refused or
 * oversized destinations complete the checks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "box_filters.h"
#include "corner_response.h"
#include "filter_test_support.h"
#include "sobel.h"

namespace {

using Tensor = std::array<double, 3>;  // Sxx, Sxy, Syy

// Structure tensors written plainly: scaled derivative products, a direct
// 3 x 3 sum (border kept) for block 3, lowPass of each plane for the others.
std::vector<Tensor> reference_tensors(const Matrix<float>& src, int block, int aperture) {
    const int rows = src.rows, cols = src.cols;
    Matrix<float> dx, dy;
    Sobel(src, dx, 1, 0, aperture);
    Sobel(src, dy, 0, 1, aperture);
    // Applied to each derivative, so the products carry its square. For block 3 and aperture 3 it
    // is 1 / (3 x 255 x 4) = 1 / 3060; the squared 1 / block turns the later sum over 9 pixels
    // into a mean.
    const float s = static_cast<float>(1.0 / (block * 255.0 * std::pow(2.0, aperture - 1)));
    std::array<Matrix<float>, 3> planes;
    for (auto& p : planes) p = Matrix<float>(rows, cols);
    for (int i = 0; i < src.getSize(); ++i) {
        const float gx = dx.data[i] * s, gy = dy.data[i] * s;
        planes[0].data[i] = gx * gx;
        planes[1].data[i] = gx * gy;
        planes[2].data[i] = gy * gy;
    }
    std::vector<Tensor> out(static_cast<size_t>(rows) * cols);
    for (int c = 0; c < 3; ++c) {
        // A copy, because lowPass works in place and the 3 x 3 sum must read unsmoothed products.
        // With block 1 the copy is used as it is.
        Matrix<float> smooth = planes[c];
        if (block > 1 && block != 3) lowPass(smooth, block);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                double v = smooth.at(y, x);
                // A sum, not an average: where the products are a constant p, inner pixels get 9p
                // while border pixels keep p.
                if (block == 3 && y > 0 && x > 0 && y < rows - 1 && x < cols - 1) {
                    v = 0;
                    for (int u = y - 1; u <= y + 1; ++u)
                        for (int w = x - 1; w <= x + 1; ++w) v += planes[c].at(u, w);
                }
                out[y * cols + x][c] = v;
            }
    }
    return out;
}

// The six values of mode 2: eigenvalues by the quadratic formula, eigenvectors
// of [[a, b], [b, c]] as the rule of the measure gives them.
std::array<double, 6> eigen_reference(const Tensor& t) {
    const double a = t[0], b = t[1], c = t[2];
    const double u = (a + c) / 2, v = std::sqrt((a - c) * (a - c) / 4 + b * b);
    std::array<double, 6> out = {u + v, u - v, 0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        const double l = out[i];
        // (b, l - a) solves the first row of the eigenvector equation, (l - c, b) the second. The
        // first vanishes for a diagonal tensor at l = a: with a = 4, b = 0, c = 1 and l = 4 it is
        // (0, 0), and the second gives (3, 0), normalised to (1, 0). The limit 1e-4 is absolute,
        // so weak tensors take the second form too.
        double x = b, y = l - a;
        if (std::fabs(x) + std::fabs(y) < 1e-4) {
            x = l - c;
            y = b;
        }
        // Both choices nearly vanish: the direction is kept, a zero vector stays zero.
        const double n = std::hypot(x, y);
        if (n > 0) {
            out[2 + 2 * i] = x / n;
            out[3 + 2 * i] = y / n;
        }
    }
    return out;
}

TEST(CornerResponse, EveryModeEqualsThePlainReference) {
    for (const ImageShape& shape : filter_shapes())
        for (int block : {1, 3, 5, 4})
            for (int aperture : {3, 5}) {
                SCOPED_TRACE(std::string(shape.name) + " block " + std::to_string(block) +
                             " aperture " + std::to_string(aperture));
                const Matrix<float> src = random_image(shape.rows, shape.cols, 31);
                const std::vector<Tensor> t = reference_tensors(src, block, aperture);
                // cornerResponse expects destinations already large enough; mode 2 stores six
                // values side by side for each pixel, hence the sixfold width.
                Matrix<float> minEigen(shape.rows, shape.cols), harris(shape.rows, shape.cols),
                    eigen(shape.rows, 6 * shape.cols);
                cornerResponse(src, minEigen, block, aperture, 0, 0.04);
                cornerResponse(src, harris, block, aperture, 1, 0.04);
                cornerResponse(src, eigen, block, aperture, 2, 0.04);
                // Caps the output at five messages per combination: the outer loop stops at the
                // next row, and the post-increment below silences the rest of the current one.
                int failures = 0;
                for (int y = 0; y < shape.rows && failures < 5; ++y)
                    for (int x = 0; x < shape.cols; ++x) {
                        const Tensor& s = t[y * shape.cols + x];
                        const double size = std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]);
                        // Relative to the tensor's size, with a floor of 1e-11 for flat pixels.
                        // Eigenvalues grow like the tensor, but the Harris value grows like its
                        // square, so its tolerance is multiplied by size once more.
                        const double tol = 1e-5 * (size + 1e-6);
                        const std::array<double, 6> e = eigen_reference(s);
                        const double harrisRef =
                            s[0] * s[2] - s[1] * s[1] - 0.04 * (s[0] + s[2]) * (s[0] + s[2]);
                        bool ok = std::fabs(minEigen.at(y, x) - e[1]) <= tol &&
                                  std::fabs(harris.at(y, x) - harrisRef) <= tol * size * 4;
                        for (int i = 0; i < 2; ++i)
                            ok = ok && std::fabs(eigen.at(y, 6 * x + i) - e[i]) <= tol;
                        // Eigenvectors are compared where the eigenvalues are apart.
                        if (e[0] - e[1] > 1e-2 * size)
                            for (int i = 2; i < 6; ++i)
                                ok = ok && std::fabs(eigen.at(y, 6 * x + i) - e[i]) <= 1e-3;
                        if (!ok && failures++ < 5)
                            ADD_FAILURE() << "at (y " << y << ", x " << x << ")";
                    }
            }
}

TEST(CornerResponse, FlatRegionsAndAxisAlignedGradients) {
    struct Case {
        const char* name;
        float slope;  // src = slope * x
        std::array<float, 6> eigen;
        float minEigen;
    };
    // Block 1, aperture 3: inside a ramp gx = 8 slope, gy = 0, scaled by 1 / (255 * 4).
    const float g = 8 * 1000.0f * static_cast<float>(1.0 / (255.0 * 4));
    // On the ramp the tensor is (g * g, 0, 0) with g about 7.84. For l = g * g the first
    // eigenvector form vanishes and the second gives (1, 0); for l = 0 the first gives (0, -g *
    // g), normalised to (0, -1), which is where the minus sign comes from.
    const Case cases[] = {
        {"constant", 0.0f, {0, 0, 0, 0, 0, 0}, 0.0f},
        {"ramp in x", 1000.0f, {g * g, 0, 1, 0, 0, -1}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> src(8, 9);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) src.at(y, x) = c.slope * x + 5;
        Matrix<float> minEigen(8, 9), harris(8, 9), eigen(8, 54);
        cornerResponse(src, minEigen, 1, 3, 0, 0.0);
        cornerResponse(src, harris, 1, 3, 1, 0.0);
        cornerResponse(src, eigen, 1, 3, 2, 0.0);
        // An inner pixel, clear of the unfiltered end columns and the zero row above the image.
        const int y = 4, x = 4;
        EXPECT_NEAR(minEigen.at(y, x), c.minEigen, 1e-6);
        EXPECT_NEAR(harris.at(y, x), 0.0f, 1e-6);  // k = 0: the determinant
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(eigen.at(y, 6 * x + i), c.eigen[i], 1e-4 * (1 + g * g)) << i;
    }
}

TEST(CornerResponse, RefusesSmallDestinationsAndBadAperturesBeforeWriting) {
    const Matrix<float> src = random_image(6, 7, 32);
    struct Case {
        const char* name;
        int mode, aperture, dstRows, dstCols;
        const char* message;
    };
    // The 6 x 7 source needs 6 x 42 in mode 2, so 41 columns fail and 42 pass. Mode 3 neither
    // throws nor writes, even with a 1 x 1 destination.
    const Case cases[] = {
        {"mode 0 fewer rows", 0, 3, 5, 7,
         "cornerResponse: destination smaller than the mode needs"},
        {"mode 1 fewer columns", 1, 3, 6, 6,
         "cornerResponse: destination smaller than the mode needs"},
        {"mode 2 one column short", 2, 3, 6, 41,
         "cornerResponse: destination smaller than the mode needs"},
        {"mode 2 exact", 2, 3, 6, 42, ""},
        {"mode 0 wider", 0, 3, 7, 9, ""},
        {"aperture 4", 0, 4, 6, 7, "The kernel size must be odd and not larger than 31"},
        {"other mode", 3, 3, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled from 500 to 600, above the responses this source is expected to give, so a value
        // below 500 shows that a pixel was written.
        Matrix<float> dst = random_image(c.dstRows, c.dstCols, 33, 500, 600);
        const Matrix<float> before = dst;
        EXPECT_EQ(thrown_text([&] { cornerResponse(src, dst, 3, c.aperture, c.mode, 0.04); }),
                  c.message);
        if (*c.message || c.mode == 3) {
            expect_image_eq(dst, before);
        } else {
            // Written with dst's own stride; what lies beyond stays.
            EXPECT_LT(dst.at(5, 6), 500.0f);
            if (c.dstRows > 6) {
                EXPECT_EQ(dst.at(6, 0), before.at(6, 0));
            }
            // Only in mode 0 does column 8 lie beyond the results; in mode 2 it holds part of the
            // second pixel.
            if (c.mode == 0 && c.dstCols > 7) {
                EXPECT_EQ(dst.at(0, 8), before.at(0, 8));
            }
        }
    }
}

}  // namespace
