/*
 * Compares the box filters with slow, plain versions of the same sums and maxima, then pins their
 * edge behaviour with values worked out by hand. Three references cover three border rules: the
 * ring rule for the maxima and for means of size 3, 5 and 7, a two-pass rule for means of other
 * sizes, and a copied border for the 3 x 3 sum. An in-place filter usually runs through filtered()
 * on a copy, which leaves the source for the reference. Fixed seeds make a failure repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "box_filters.h"
#include "filter_test_support.h"

namespace {

// Ring rule: rows outside the image are zero rows, the first and last r columns 0.
Matrix<float> reference_ring(const Matrix<float>& in, int k, bool maximum) {
    const int r = k / 2, rows = in.rows, cols = in.cols;
    // Any k other than 3 and 5 gets the weight of size 7, so callers may pass only 3, 5 or 7. The
    // maximum ignores the weight.
    const float weight = k == 3 ? 1.0f / 9.0f : k == 5 ? 0.04f : 1.0f / 49.0f;
    // The end columns are never written below and rely on a new Matrix holding zeros. With cols <=
    // 2 * r the x loop does not run at all and the whole result stays 0.
    Matrix<float> out(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = r; x < cols - r; ++x) {
            double sum = 0;
            float best = -1e30f;
            for (int v = y - r; v <= y + r; ++v)
                for (int u = x - r; u <= x + r; ++u) {
                    // The row test comes first, so in.at is never asked for a row outside the
                    // image. These zeros also enter the maximum: an all-negative image yields 0 in
                    // its first and last r rows.
                    const float value = v < 0 || v >= rows ? 0.0f : in.at(v, u);
                    sum += value;
                    best = std::max(best, value);
                }
            out.at(y, x) = maximum ? best : static_cast<float>(sum) * weight;
        }
    return out;
}

// Generic rule: a row pass of window sums where the window fits, then a
// column pass of window sums times 1 / n^2 where it fits.
Matrix<float> reference_generic(const Matrix<float>& in, int n) {
    // For even n the window reaches one cell further back than forward, because it starts a cells
    // before the centre and holds n cells.
    const int a = n / 2, rows = in.rows, cols = in.cols;
    std::vector<double> rowSums(static_cast<size_t>(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double v = in.at(y, x);
            // With n = 4 and cols = 9 the centres run from 2 to 7, and the last window covers
            // columns 5 to 8. Cells outside that range keep their input value, not a partial sum.
            if (cols >= n && x >= a && x <= cols - n + a) {
                v = 0;
                for (int j = 0; j < n; ++j) v += in.at(y, x - a + j);
            }
            rowSums[y * cols + x] = v;
        }
    Matrix<float> out(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // Where the column window does not fit, the row sum goes out unscaled. On a large
            // image of ones with n = 4 a corner stays 1, the top edge between the corners is 4,
            // the left edge is 4 / 16 = 0.25 and the interior is 1.
            double v = rowSums[y * cols + x];
            if (rows >= n && y >= a && y <= rows - n + a) {
                v = 0;
                for (int j = 0; j < n; ++j) v += rowSums[(y - a + j) * cols + x];
                v *= 1.0 / (n * n);
            }
            out.at(y, x) = static_cast<float>(v);
        }
    return out;
}

// Sums the 3 x 3 window without a weight. Border cells keep their input, so an image with fewer
// than three rows or columns comes back unchanged.
Matrix<float> reference_sum3(const Matrix<float>& in) {
    Matrix<float> out = in;
    for (int y = 1; y < in.rows - 1; ++y)
        for (int x = 1; x < in.cols - 1; ++x) {
            double sum = 0;
            for (int v = y - 1; v <= y + 1; ++v)
                for (int u = x - 1; u <= x + 1; ++u) sum += in.at(v, u);
            out.at(y, x) = static_cast<float>(sum);
        }
    return out;
}

// The image is taken by value because the filter overwrites its argument; callers go on using
// their own matrix as the unfiltered source.
Matrix<float> filtered(Matrix<float> image, const std::function<void(Matrix<float>&)>& filter) {
    filter(image);
    return image;
}

TEST(BoxFilters, EveryFilterEqualsItsPlainReference) {
    struct Case {
        std::string name;
        std::function<void(Matrix<float>&)> filter;
        std::function<Matrix<float>(const Matrix<float>&)> reference;
        // Relative bound handed to expect_image_near. The maxima must be exact because they only
        // select values, while the sums may round differently from the double references.
        double tolerance;  // 0: exact
    };
    std::vector<Case> cases = {
        {"maxFilter3", maxFilter3,
         [](const Matrix<float>& m) { return reference_ring(m, 3, true); }, 0},
        {"maxFilter5", maxFilter5,
         [](const Matrix<float>& m) { return reference_ring(m, 5, true); }, 0},
        {"sumFilter3", sumFilter3, reference_sum3, 1e-6},
    };
    // These three sizes follow the ring rule with zeroed end columns; the sizes in the next loop
    // follow the two-pass rule and have a wider tolerance.
    for (int size : {3, 5, 7})
        cases.push_back(
            {"lowPass " + std::to_string(size), [size](Matrix<float>& m) { lowPass(m, size); },
             [size](const Matrix<float>& m) { return reference_ring(m, size, false); }, 1e-6});
    for (int size : {1, 2, 4, 6, 9, 15})
        cases.push_back(
            {"lowPass " + std::to_string(size), [size](Matrix<float>& m) { lowPass(m, size); },
             [size](const Matrix<float>& m) { return reference_generic(m, size); }, 1e-5});
    for (const Case& c : cases)
        for (const ImageShape& shape : filter_shapes())
            for (double lo : {0.0, -300.0}) {
                SCOPED_TRACE(c.name + " " + shape.name + (lo < 0 ? " negative" : ""));
                // A lo of -300 gives values in [-300, -45), all negative, so the zero rows beyond
                // the image win the border maxima. With lo = 0 a filter that left those rows out
                // would go unnoticed.
                const Matrix<float> src = random_image(shape.rows, shape.cols, 11, lo, lo + 255.0);
                // The scale of 255 keeps the bound useful where terms cancel or the result is 0:
                // at 1e-6 an expected 100 may be off by 1e-6 * (255 + 100), about 0.00036.
                expect_image_near(filtered(src, c.filter), c.reference(src), c.tolerance, 255.0);
            }
}

// Smoothing into another matrix gives the in-place filter's bits, whatever
// that matrix held or its shape was, and leaves the source as it was.
TEST(BoxFilters, LowPassIntoAnotherMatrixIsTheInPlaceFilter) {
    for (const ImageShape& shape : filter_shapes()) {
        SCOPED_TRACE(shape.name);
        Matrix<float> src = random_image(shape.rows, shape.cols, 13, -300.0, 300.0);
        // Three elements are the least for which index 1 and the last index differ, so both the
        // infinity and the NaN are present.
        if (src.getSize() > 2) {
            src.data[1] = std::numeric_limits<float>::infinity();
            src.data[src.getSize() - 1] = std::nanf("");
        }
        const Matrix<float> before = src;
        Matrix<float> expected = src;
        lowPass(expected, 3);
        // The targets are an empty matrix, one of the wrong shape and one of the right shape
        // filled with stale 7s. The loop variable is a copy because elements of an initializer
        // list are const and the filter writes to dst.
        for (Matrix<float> dst : {Matrix<float>(), Matrix<float>(2, 3), constant_image(shape.rows, shape.cols, 7.0f)}) {
            lowPass3Into(src, dst);
            ASSERT_EQ(dst.rows, expected.rows);
            ASSERT_EQ(dst.cols, expected.cols);
            // Bytes are compared because a NaN never equals itself and -0 equals +0 under ==.
            for (int i = 0; i < expected.getSize(); ++i)
                ASSERT_EQ(std::memcmp(&dst.data[i], &expected.data[i], sizeof(float)), 0) << i;
        }
        for (int i = 0; i < src.getSize(); ++i)
            ASSERT_EQ(std::memcmp(&src.data[i], &before.data[i], sizeof(float)), 0) << i;
    }
}

TEST(BoxFilters, InterleavedFiltersTreatEachChannelAlone) {
    struct Case {
        const char* name;
        std::function<void(Matrix<float>&)> interleaved, plane;
    };
    // Sizes 3 and 6 take the interleaved mean through both the ring rule and the two-pass rule.
    const Case cases[] = {
        {"sumFilter3Interleaved", sumFilter3Interleaved, sumFilter3},
        {"lowPassInterleaved 3", [](Matrix<float>& m) { lowPassInterleaved(m, 3); },
         [](Matrix<float>& m) { lowPass(m, 3); }},
        {"lowPassInterleaved 6", [](Matrix<float>& m) { lowPassInterleaved(m, 6); },
         [](Matrix<float>& m) { lowPass(m, 6); }},
    };
    for (const Case& c : cases)
        for (const ImageShape& shape : filter_shapes()) {
            SCOPED_TRACE(std::string(c.name) + " " + shape.name);
            // Three matrix columns make one pixel: channel 2 of pixel 4 lies in column 3 * 4 + 2 =
            // 14.
            const Matrix<float> image = random_image(shape.rows, 3 * shape.cols, 5);
            const Matrix<float> result = filtered(image, c.interleaved);
            for (int channel = 0; channel < 3; ++channel) {
                Matrix<float> plane(shape.rows, shape.cols), got(shape.rows, shape.cols);
                for (int y = 0; y < shape.rows; ++y)
                    for (int x = 0; x < shape.cols; ++x) {
                        plane.at(y, x) = image.at(y, 3 * x + channel);
                        got.at(y, x) = result.at(y, 3 * x + channel);
                    }
                // Equality is exact, so the interleaved filter has to round just as the
                // single-plane one does, not merely come close.
                expect_image_eq(got, filtered(plane, c.plane));
            }
        }
}

TEST(BoxFilters, BordersOfConstantImages) {
    const int rows = 9, cols = 11;
    const float c = 1000.0f;
    struct Case {
        const char* name;
        std::function<void(Matrix<float>&)> filter;
        std::function<float(int y, int x)> expected;
    };
    const Case cases[] = {
        {"lowPass 3", [](Matrix<float>& m) { lowPass(m, 3); },
         [&](int y, int x) {
             if (x == 0 || x == cols - 1) return 0.0f;
             // In the first and last rows one of the three window rows is outside, leaving 6 of 9
             // cells: 6000 / 9, about 666.7.
             return y == 0 || y == rows - 1 ? 6 * c * (1.0f / 9.0f) : c;
         }},
        {"lowPass 5", [](Matrix<float>& m) { lowPass(m, 5); },
         [&](int y, int x) {
             if (x < 2 || x >= cols - 2) return 0.0f;
             // Row 0 sees three of its five window rows, 15 cells, which gives 600; row 1 sees
             // four rows, 20 cells, which gives 800.
             if (y == 0 || y == rows - 1) return 15 * c * 0.04f;
             if (y == 1 || y == rows - 2) return 20 * c * 0.04f;
             return c;
         }},
        {"sumFilter3", sumFilter3,
         [&](int y, int x) {
             return y == 0 || x == 0 || y == rows - 1 || x == cols - 1 ? c : 9 * c;
         }},
        {"lowPass 1", [](Matrix<float>& m) { lowPass(m, 1); }, [&](int, int) { return c; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Matrix<float> out = filtered(constant_image(rows, cols, c), k.filter);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                EXPECT_EQ(out.at(y, x), k.expected(y, x)) << "y " << y << " x " << x;
            }
    }
    // Repeated passes of size 3 zero the end columns every time.
    Matrix<float> image = constant_image(rows, cols, c);
    for (int pass = 0; pass < 3; ++pass) {
        lowPass(image, 3);
        for (int y = 0; y < rows; ++y) {
            EXPECT_EQ(image.at(y, 0), 0.0f);
            EXPECT_EQ(image.at(y, cols - 1), 0.0f);
            // Column 1 averages in the zeros of column 0, yet must stay positive: the zero band
            // may not widen from pass to pass.
            EXPECT_GT(image.at(y, 1), 0.0f);
        }
    }
}

TEST(BoxFilters, MaximumFiltersKeepExactInputValues) {
    // A single pixel spreads over its 5 x 5 square inside the kept columns.
    const int rows = 10, cols = 12, px = 4, py = 3;
    // With the pixel at row 3, column 4 the square is rows 1 to 5 and columns 2 to 6. The value
    // must come through unrounded, as the comparison is exact.
    const float v = 0.1234567f;
    Matrix<float> single(rows, cols);
    single.at(py, px) = v;
    maxFilter5(single);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const bool inSquare = std::abs(y - py) <= 2 && std::abs(x - px) <= 2;
            const bool kept = x >= 2 && x <= cols - 3;
            EXPECT_EQ(single.at(y, x), inSquare && kept ? v : 0.0f) << "y " << y << " x " << x;
        }
    // All negative: border bands become 0, the interior keeps window maxima.
    const Matrix<float> negative = random_image(rows, cols, 9, -100.0, -1.0);
    const Matrix<float> out = filtered(negative, maxFilter5);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The zeros have two causes: in the first and last two rows the outside zero rows beat
            // the negative values, and in the end columns no window is evaluated.
            const bool border = y < 2 || x < 2 || y >= rows - 2 || x >= cols - 2;
            if (border) {
                EXPECT_EQ(out.at(y, x), 0.0f);
                continue;
            }
            float best = -1e30f;
            for (int u = y - 2; u <= y + 2; ++u)
                for (int w = x - 2; w <= x + 2; ++w) best = std::max(best, negative.at(u, w));
            EXPECT_EQ(out.at(y, x), best);
        }
}

TEST(BoxFilters, GenericSizesAverageTheirWindow) {
    // Size 4: the window at (y, x) covers y - 2 .. y + 1 and x - 2 .. x + 1.
    const Matrix<float> src = random_image(10, 10, 4);
    const Matrix<float> four = filtered(src, [](Matrix<float>& m) { lowPass(m, 4); });
    // The last centre is 10 - 4 + 2 = 8, whose window ends at index 9.
    for (int y = 2; y <= 8; ++y)
        for (int x = 2; x <= 8; ++x) {
            double sum = 0;
            for (int u = y - 2; u <= y + 1; ++u)
                for (int w = x - 2; w <= x + 1; ++w) sum += src.at(u, w);
            EXPECT_NEAR(four.at(y, x), sum / 16, 1e-3);
        }
    // Size 9 on 9 x 9: the centre is the mean of the whole image.
    const Matrix<float> nine = random_image(9, 9, 6);
    // On a 9 x 9 image (4, 4) is the one cell where both the row and the column window fit.
    EXPECT_NEAR(filtered(nine, [](Matrix<float>& m) { lowPass(m, 9); }).at(4, 4), nine.sum() / 81,
                1e-3);
}

TEST(BoxFilters, EmptyImagesStayAndSizesBelowOneAreRefused) {
    const std::function<void(Matrix<float>&)> filters[] = {
        [](Matrix<float>& m) { lowPass(m, 3); },
        [](Matrix<float>& m) { lowPass(m, 5); },
        [](Matrix<float>& m) { lowPass(m, 8); },
        maxFilter3,
        maxFilter5,
        sumFilter3,
        sumFilter3Interleaved,
        [](Matrix<float>& m) { lowPassInterleaved(m, 5); }};
    for (const auto& filter : filters)
        for (int rows : {0, 3}) {
            // The two empty shapes are 0 x 5 and 3 x 0, so a filter meets no rows in one and rows
            // of no width in the other.
            Matrix<float> empty(rows, rows == 0 ? 5 : 0);
            filter(empty);
            EXPECT_EQ(empty.rows, rows);
            EXPECT_EQ(empty.getSize(), 0);
        }
    Matrix<float> image = random_image(6, 6, 2);
    const Matrix<float> before = image;
    for (int size : {0, -1}) {
        EXPECT_EQ(thrown_text([&] { lowPass(image, size); }),
                  "lowPass: the size must be at least 1");
        // The interleaved mean reports under the same text, which begins with lowPass.
        EXPECT_EQ(thrown_text([&] { lowPassInterleaved(image, size); }),
                  "lowPass: the size must be at least 1");
    }
    // A refused size must leave the image as it was, so the check has to come before the first
    // write.
    expect_image_eq(image, before);
}

}  // namespace
