/*
 * Checks the dense matrix and vector routines that work on plain row-major arrays with sizes
 * passed separately. Products are compared with a simple reference product, and the elementwise
 * routines with values worked out by hand. Outputs often start with a filler or alias an input, so
 * a routine that adds to old contents or reads an element after overwriting it gives a wrong
 * result. Sizes below one are passed with null pointers, which must then not be touched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/numerics_test_matrices.h"
#include "numerics.h"

namespace {

TEST(MtxProducts, AgreeWithPlainProductOfTransposes) {
    const int m = 3, n = 4, p = 2;
    const std::vector<double> a = random_matrix(m, n, 1), b = random_matrix(n, p, 2);
    // The filler in c has to be overwritten. Later calls find the previous product there, so a
    // routine that accumulated would double it.
    std::vector<double> at(n * m), bt(p * n), c(m * p, -7.0);
    mtxTranspose(a.data(), m, n, at.data());
    mtxTranspose(b.data(), n, p, bt.data());
    const std::vector<double> expected = multiply(a, b, m, n, p);

    mtxMul(a.data(), b.data(), m, n, p, c.data());
    EXPECT_LT(max_abs_difference(c, expected), 1e-15);
    // Takes the second factor already transposed: bt is stored as p x n, and the result is still a
    // * b.
    mtxMulTrans(a.data(), bt.data(), m, n, p, c.data());
    EXPECT_LT(max_abs_difference(c, expected), 1e-15);
    // Here the first factor is the transposed one, and the sizes n, m describe at as it is stored,
    // 4 x 3.
    mtxTransMul(at.data(), b.data(), n, m, p, c.data());
    EXPECT_LT(max_abs_difference(c, expected), 1e-15);

    const std::vector<double> x = random_matrix(n, 1, 3), z = random_matrix(m, 1, 4);
    std::vector<double> y(m), yt(n);
    mtxMulVec(a.data(), x.data(), m, n, y.data());
    EXPECT_LT(max_abs_difference(y, multiply(a, x, m, n, 1)), 1e-15);
    // a is passed as stored, m x n, so z needs m entries and the result has n.
    mtxTransMulVec(a.data(), z.data(), m, n, yt.data());
    EXPECT_LT(max_abs_difference(yt, multiply(at, z, n, m, 1)), 1e-15);
}

TEST(MtxElementRoutines, WorkInPlace) {
    std::vector<double> a = {1, 2, 3, 4, 5, 6};
    const std::vector<double> b = {6, 5, 4, 3, 2, 1};
    // The output is also the first input in the calls below, so each result replaces the operand
    // for the next step.
    mtxAdd(a.data(), b.data(), 2, 3, a.data());
    EXPECT_EQ(a, std::vector<double>(6, 7.0));
    mtxSub(a.data(), b.data(), 2, 3, a.data());
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    mtxScale(a.data(), -2.0, 2, 3, a.data());
    EXPECT_EQ(a, (std::vector<double>{-2, -4, -6, -8, -10, -12}));
    std::vector<double> copy(6), column(2);
    mtxCopy(a.data(), 2, 3, copy.data());
    EXPECT_EQ(copy, a);
    // The column index counts from zero: column 1 holds elements 1 and 4, which are -4 and -10.
    mtxGetColumn(a.data(), 1, 2, 3, column.data());
    EXPECT_EQ(column, (std::vector<double>{-4, -10}));

    std::vector<double> x = {1, 2}, y = {3, 5};
    vecAdd(x.data(), y.data(), 2, x.data());
    EXPECT_EQ(x, (std::vector<double>{4, 7}));
    // Undoes the addition to give {1, 2} again, which scaling by 3 turns into {3, 6}. The dot
    // product further down is then 9 + 36 = 45.
    vecSub(x.data(), y.data(), 2, x.data());
    vecScale(x.data(), 2, 3.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{3, 6}));
    vecCopy(x.data(), 2, y.data());
    EXPECT_EQ(y, x);
    EXPECT_EQ(vecDot(x.data(), y.data(), 2), 45.0);
    EXPECT_EQ(vecDot(nullptr, nullptr, 0), 0.0);
}

TEST(MtxElementRoutines, EmptySizesTouchNoArray) {
    const int sizes[][2] = {{0, 0}, {-2, -3}, {0, 4}, {4, 0}};
    for (const auto& size : sizes) {
        const int m = size[0], n = size[1];
        SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n));
        if (m < 1 || n < 1) {
            mtxAdd(nullptr, nullptr, m, n, nullptr);
            mtxSub(nullptr, nullptr, m, n, nullptr);
            mtxScale(nullptr, 2.0, m, n, nullptr);
            mtxCopy(nullptr, m, n, nullptr);
            mtxTranspose(nullptr, m, n, nullptr);
        }
        // These routines are called only without rows. With rows but no columns they would still
        // access one entry per row, as the 2x0 product at the end shows.
        if (m < 1) {
            mtxMulVec(nullptr, nullptr, m, n, nullptr);
            mtxGetColumn(nullptr, 0, m, n, nullptr);
            mtxMul(nullptr, nullptr, m, n, n, nullptr);
        }
    }
    mtxAddOuterProduct(nullptr, nullptr, -1);
    vecNormalize(-1, nullptr);
    std::vector<double> y(2, -1.0);
    // Each of the two rows is an empty sum, so the output is set to zero without reading the null
    // inputs.
    mtxMulVec(nullptr, nullptr, 2, 0, y.data());
    EXPECT_EQ(y, std::vector<double>(2, 0.0));
}

TEST(MtxAddOuterProduct, Accumulates) {
    std::vector<double> m = {1, 1, 1, 1};
    const std::vector<double> x = {2, 3};
    // Adds x times its own transpose to the old ones: 1 + 2 * 2 = 5, 1 + 2 * 3 = 7 and 1 + 3 * 3 =
    // 10.
    mtxAddOuterProduct(m.data(), x.data(), 2);
    EXPECT_EQ(m, (std::vector<double>{5, 7, 7, 10}));
}

TEST(VecNormalize, ScalesToUnitLengthUnlessNearlyZero) {
    struct Case {
        const char* name;
        std::vector<double> x, expected;
    };
    // {3, 4} has length 5 and becomes {0.6, 0.8}. A length of 1e-6 counts as nearly zero, so that
    // vector is left alone and not blown up to unit length.
    const Case cases[] = {
        {"3-4-5", {3, 4}, {0.6, 0.8}},
        {"too short", {1e-6, 0, 0}, {1e-6, 0, 0}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x = c.x;
        vecNormalize(static_cast<int>(x.size()), x.data());
        EXPECT_LT(max_abs_difference(x, c.expected), 1e-15);
    }
}

TEST(MtxPrint, WrapsRowsAfterSixValues) {
    // Seven values in one row force a break after the sixth.
    const std::vector<double> a = {1, 2, 3, 4, 5, 6, 7};
    testing::internal::CaptureStdout();
    mtxPrint("A", a.data(), 1, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nA\n 1.000000  2.000000  3.000000  4.000000  5.000000  6.000000 \n 7.000000 \n");

    // Short rows end their line as well, so the count of six starts afresh with each row.
    const std::vector<double> b = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    mtxPrint("B", b.data(), 2, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nB\n 1.000000  2.000000 \n 3.000000  4.000000 \n");

    // vecPrint wraps after six values too, but puts a tab before each one.
    testing::internal::CaptureStdout();
    vecPrint("v", a.data(), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nv\n\t1.000000 \t2.000000 \t3.000000 \t4.000000 \t5.000000 \t6.000000 \n\t7.000000 \n");
}

}  // namespace
