/*
 * Checks the LU routines and what is built on them: determinants, inverses, Gaussian elimination
 * and least squares. LUdmcp replaces a matrix by its factors and fills the pivots and the parity,
 * which LUbksb and mtxLUDeterminant then need unchanged. Results are compared with singular value
 * decomposition or with residuals. A zero row is reported on standard output, so those tests
 * capture it. Merely dependent rows do not fail in LUdmcp: they get a tiny pivot and lead to very
 * large numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/numerics_test_matrices.h"
#include "numerics.h"

namespace {

std::vector<double> inverse_of(const std::vector<double>& a, int n) {
    // The filler makes any entry that mtxInverse does not write stand out.
    std::vector<double> out(a.size(), -7.0);
    mtxInverse(a.data(), n, out.data());
    return out;
}

// Product of the singular values: |det|.
double singular_value_product(const std::vector<double>& a, int n) {
    std::vector<double> u(n * n), w(n), v(n * n), rv1(n);
    mtxSVD(a.data(), n, n, u.data(), w.data(), v.data(), rv1.data());
    // The orthogonal factors have determinant 1 or -1, so only the size survives and callers
    // compare absolute values.
    double product = 1.0;
    for (double x : w) product *= x;
    return product;
}

TEST(LUdmcp, IdentityKeepsRowOrderAndParity) {
    const int n = 5;
    std::vector<double> a = identity_matrix(n), scale(n);
    std::vector<int> pivot(n);
    double parity = 0.0;
    EXPECT_EQ(LUdmcp(a.data(), n, pivot.data(), &parity, scale.data()), 1);
    // Pivots count rows from 1, so 1 to 5 in order means that no rows were exchanged.
    EXPECT_EQ(pivot, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parity, 1.0);
    EXPECT_EQ(a, identity_matrix(n));
}

TEST(LUdmcp, ZeroColumnAfterEliminationTakesLastRowAndTinyPivot) {
    // Row 1 is the first pivot although 3 is the largest entry in the column, which fits comparing
    // entries relative to their row: 1/1 against 2/3 and 3/5. Subtracting 2 and 3 times row 1
    // leaves 2 - 2 = 0 and 3 - 3 = 0 in the second column. The tie goes to the last row, that
    // exchange flips the parity, and the zero pivot becomes 1e-10.
    std::vector<double> a = {1, 1, 1, 2, 2, 3, 3, 3, 5}, scale(3);
    std::vector<int> pivot(3);
    double parity = 0.0;
    EXPECT_EQ(LUdmcp(a.data(), 3, pivot.data(), &parity, scale.data()), 1);
    EXPECT_EQ(pivot[0], 1);
    EXPECT_EQ(pivot[1], 3);
    EXPECT_EQ(parity, -1.0);
    EXPECT_EQ(a[1 * 3 + 1], 1e-10);
}

TEST(LUdmcp, ZeroRowFailsWithMessageAndLeavesMatrix) {
    std::vector<double> a = {1, 2, 0, 0}, scale(2);
    const std::vector<double> original = a;
    std::vector<int> pivot(2, -5);
    double parity = 0.0;
    testing::internal::CaptureStdout();
    // The zero row is found before any elimination, so the matrix is unchanged and the parity
    // already has its starting value of 1.
    EXPECT_EQ(LUdmcp(a.data(), 2, pivot.data(), &parity, scale.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLUdmcp: Singular Matrix");
    EXPECT_EQ(a, original);
    EXPECT_EQ(parity, 1.0);
}

TEST(LUdmcp, NanInputKeepsPivotsInRange) {
    const double nan = std::nan("");
    // Comparisons with NaN are false, so the pivot search may find no winner. The pivot must still
    // be a row from j + 1 to 3, because later steps use it as an index.
    std::vector<double> a = {nan, 1, 2, nan, nan, 3, 4, 5, nan}, scale(3);
    std::vector<int> pivot(3, -1);
    double parity = 0.0;
    LUdmcp(a.data(), 3, pivot.data(), &parity, scale.data());
    for (int j = 0; j < 3; ++j) {
        EXPECT_GE(pivot[j], j + 1);
        EXPECT_LE(pivot[j], 3);
    }
}

TEST(LUbksb, SolvesWellConditionedSystemsLikeSvd) {
    for (int n : {1, 2, 3, 4, 8, 17}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::vector<double> a = well_conditioned_matrix(n, 100 + n);
        const std::vector<double> b = random_matrix(n, 1, 200 + n);
        // Both routines overwrite their arguments, so a and b are kept for the residual and the
        // SVD solution.
        std::vector<double> lu = a, scale(n), x = b;
        std::vector<int> pivot(n);
        double parity = 0.0;
        ASSERT_EQ(LUdmcp(lu.data(), n, pivot.data(), &parity, scale.data()), 1);
        // Needs the factors and pivots from the call above; the right-hand side in x is replaced
        // by the solution.
        LUbksb(lu.data(), n, pivot.data(), x.data());

        std::vector<double> u(n * n), w(n), v(n * n), tmp(n), xs(n);
        mtxSolveSVD(a.data(), n, n, xs.data(), b.data(), u.data(), w.data(), v.data(), tmp.data());
        EXPECT_LT(max_abs_difference(x, xs), 1e-13);
        EXPECT_LT(max_abs_difference(multiply(a, x, n, n, 1), b), 1e-13);
        // The tolerance is relative, because the size of the determinant varies with n.
        EXPECT_NEAR(std::fabs(mtxLUDeterminant(lu.data(), parity, n)), singular_value_product(a, n),
                    1e-12 * singular_value_product(a, n));
    }
}

TEST(MtxDeterminant, KnownValues) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> a;
        double expected;
    };
    // The 3x3 case expands along its first row to 2 * (3 * 2 - 2 * 1) + 1 * (1 * 1 - 3 * 1) = 8 -
    // 2 = 6. One row exchange gives -1, and the empty matrix gives 1, the empty product.
    const Case cases[] = {
        {"one exchange", 2, {0, 1, 1, 0}, -1.0},
        {"identity 1", 1, identity_matrix(1), 1.0},
        {"identity 6", 6, identity_matrix(6), 1.0},
        {"1x1", 1, {-2.5}, -2.5},
        {"3x3", 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 6.0},
        {"empty", 0, {}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(mtxDeterminant(c.a.data(), c.n), c.expected, 1e-14);
    }
}

TEST(MtxDeterminant, SingularMatrices) {
    testing::internal::CaptureStdout();
    const std::vector<double> zeroRow = {5, 7, 0, 0};
    // When the factorisation fails, the determinant is exactly zero and the message is printed
    // once.
    EXPECT_EQ(mtxDeterminant(zeroRow.data(), 2), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLUdmcp: Singular Matrix");

    // Elimination leaves 4 - 2 * 2 = 0 or 2 - 0.5 * 4 = 0, which is replaced by 1e-10. The
    // determinant is then at most 2e-10 in size, small but not zero.
    const std::vector<double> dependent = {1, 2, 2, 4};
    const double det = mtxDeterminant(dependent.data(), 2);
    EXPECT_NE(det, 0.0);
    EXPECT_LT(std::fabs(det), 1e-9);
}

TEST(MtxDeterminant, MatchesSingularValuesOnRandomMatrices) {
    for (int n : {2, 5, 12}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::vector<double> a = random_matrix(n, n, 300 + n);
        const double expected = singular_value_product(a, n);
        EXPECT_NEAR(std::fabs(mtxDeterminant(a.data(), n)), expected, 1e-12 * expected);
    }
}

TEST(MtxInverse, InvertsAndAgreesWithRowPointerForm) {
    for (int n : {1, 2, 4, 8, 20}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::vector<double> a = well_conditioned_matrix(n, 400 + n);
        const std::vector<double> original = a;
        const std::vector<double> inverse = inverse_of(a, n);
        EXPECT_EQ(a, original);
        EXPECT_LT(max_abs_difference(multiply(a, inverse, n, n, n), identity_matrix(n)), 1e-13);

        std::vector<double> rowPointer(n * n, -7.0);
        mtxInverseRowPtr(a.data(), n, rowPointer.data());
        // The row-pointer form may round differently and is held to a tolerance, while mtxInvert
        // has to match mtxInverse exactly.
        EXPECT_LT(max_abs_difference(rowPointer, inverse), 1e-13);

        std::vector<double> inverted(n * n, -7.0);
        mtxInvert(a.data(), n, inverted.data());
        EXPECT_EQ(inverted, inverse);
    }
}

TEST(MtxInverse, DiagonalGivesReciprocalsAndWorksInPlace) {
    std::vector<double> a = {2, 0, 0, 0, -4, 0, 0, 0, 0.5};
    // Input and output are the same array. All entries are powers of two up to sign, so the
    // reciprocals are exact.
    mtxInverse(a.data(), 3, a.data());
    EXPECT_EQ(a, (std::vector<double>{0.5, 0, 0, 0, -0.25, 0, 0, 0, 2}));
}

TEST(MtxInverse, ZeroRowYieldsZeroMatrix) {
    const std::vector<double> a = {1, 2, 3, 0, 0, 0, 4, 5, 6};
    testing::internal::CaptureStdout();
    // A failed factorisation writes zeros over the filler and does not leave the output as it was.
    const std::vector<double> inverse = inverse_of(a, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nLUdmcp: Singular Matrix");
    EXPECT_EQ(inverse, std::vector<double>(9, 0.0));
}

TEST(MtxInverse, DependentRowsGiveHugeFiniteEntries) {
    // The second pivot is replaced by 1e-10, so dividing by it gives entries of about 1e10 instead
    // of infinity.
    const std::vector<double> inverse = inverse_of({1, 2, 2, 4}, 2);
    double largest = 0.0;
    for (double x : inverse) {
        EXPECT_TRUE(std::isfinite(x));
        largest = std::fmax(largest, std::fabs(x));
    }
    EXPECT_GT(largest, 1e8);
}

TEST(MtxInverse, EmptySizesTouchNoArray) {
    // The input is null and the output is a real variable, so a stray write would show up in its
    // value.
    double sentinel = 3.0;
    mtxInverse(nullptr, 0, &sentinel);
    mtxInverse(nullptr, -4, &sentinel);
    mtxInverseRowPtr(nullptr, 0, &sentinel);
    mtxInverseRowPtr(nullptr, -4, &sentinel);
    EXPECT_EQ(sentinel, 3.0);
}

TEST(MtxLUDCMP, ZeroRowIsReportedAndNeverChosenAsPivot) {
    // 1-based rows; the zero row 1 must move below the rows that can pivot.
    std::vector<std::vector<double>> rows = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 1}, {0, 3, 1, 1}};
    // Index 0 is unused, both in the pointer array and in each row.
    std::vector<double*> a = {nullptr, rows[1].data(), rows[2].data(), rows[3].data()};
    std::vector<int> pivot(4, -1);
    double parity = 0.0;
    testing::internal::CaptureStdout();
    // Column 1 is non-zero only in row 3, so rows 1 and 3 change places and the parity becomes -1.
    // Row 2 then supplies the 2 for column 2, and the zero row ends up last, where its pivot is
    // set to 1e-20. Unlike LUdmcp, this routine reports the zero row and carries on.
    mtxLUDCMP(a.data(), 3, pivot.data(), &parity);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nSingular matrix in routine mtxLUDCMP");
    EXPECT_EQ(pivot[1], 3);
    EXPECT_EQ(pivot[2], 2);
    EXPECT_EQ(pivot[3], 3);
    EXPECT_EQ(parity, -1.0);
    EXPECT_EQ(a[3][3], 1e-20);
}

TEST(MtxGaussSolve, SolvesWithRowExchange) {
    // The zero in the corner forces an exchange: the second equation gives 1 * x + 1 * y = 2, the
    // first gives y = 1, so x = 1. The solution replaces b.
    std::vector<double> a = {0, 1, 1, 1}, b = {1, 2};
    EXPECT_EQ(mtxGaussSolve(a.data(), 2, b.data()), 1);
    EXPECT_EQ(b, (std::vector<double>{1, 1}));
}

TEST(MtxGaussSolve, AgreesWithLuOnRandomSystems) {
    for (int n : {1, 3, 10}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::vector<double> a = well_conditioned_matrix(n, 500 + n);
        const std::vector<double> b = random_matrix(n, 1, 600 + n);
        // Elimination overwrites the matrix and the right-hand side, so it works on copies and the
        // originals serve for the residual.
        std::vector<double> work = a, x = b;
        ASSERT_EQ(mtxGaussSolve(work.data(), n, x.data()), 1);
        EXPECT_LT(max_abs_difference(multiply(a, x, n, n, 1), b), 1e-13);
    }
}

TEST(MtxGaussSolve, SingularSystemsFail) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> a;
    };
    // The three cases fail in different places: a row whose entries are all tiny, a first column
    // with nothing to pivot on, and a last pivot of 4 - 2 * 2 = 0 that appears only after
    // elimination.
    const Case cases[] = {
        {"tiny row", 2, {1, 2, 1e-11, 1e-12}},
        {"no pivot in column", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}},
        {"last pivot zero", 2, {1, 2, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a = c.a, b(c.n, 1.0);
        EXPECT_EQ(mtxGaussSolve(a.data(), c.n, b.data()), 0);
    }
    // A system without unknowns counts as solved, and the null arrays are not touched.
    EXPECT_EQ(mtxGaussSolve(nullptr, 0, nullptr), 1);
    EXPECT_EQ(mtxGaussSolve(nullptr, -3, nullptr), 1);
}

TEST(NormalEquations, LeastSquaresMatchesSvdAndPseudoInverseIsLeftInverse) {
    // Nine equations for four unknowns have in general no exact solution, so x is compared with
    // the SVD solution instead of checking a residual.
    const int m = 9, n = 4;
    const std::vector<double> a = random_matrix(m, n, 700);
    const std::vector<double> b = random_matrix(m, 1, 701);
    std::vector<double> x(n, -7.0), p(n * m, -7.0);
    mtxLeastSquares(a.data(), m, n, b.data(), x.data());
    mtxPseudoInverse(a.data(), m, n, p.data());

    std::vector<double> u(m * n), w(n), v(n * n), tmp(n), xs(n);
    mtxSolveSVD(a.data(), m, n, xs.data(), b.data(), u.data(), w.data(), v.data(), tmp.data());
    EXPECT_LT(max_abs_difference(x, xs), 1e-12);
    // Only this order gives the identity: p * a is 4x4, whereas a * p is 9x9 with rank at most 4.
    EXPECT_LT(max_abs_difference(multiply(p, a, n, m, n), identity_matrix(n)), 1e-12);
}

TEST(NormalEquations, ZeroColumnGivesZeroSolution) {
    // The second column is zero, so the product of the transpose with a is {14, 0, 0, 0}. Its zero
    // row makes the inverse the zero matrix, and both results become zero.
    const std::vector<double> a = {1, 0, 2, 0, 3, 0};
    const std::vector<double> b = {1, 2, 3};
    std::vector<double> x(2, -7.0), p(6, -7.0);
    testing::internal::CaptureStdout();
    mtxLeastSquares(a.data(), 3, 2, b.data(), x.data());
    mtxPseudoInverse(a.data(), 3, 2, p.data());
    // The text is discarded, but the call is still needed to end the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(x, std::vector<double>(2, 0.0));
    EXPECT_EQ(p, std::vector<double>(6, 0.0));
    double sentinel = 4.0;
    mtxLeastSquares(nullptr, 3, 0, nullptr, &sentinel);
    mtxPseudoInverse(nullptr, -1, -1, &sentinel);
    EXPECT_EQ(sentinel, 4.0);
}

}  // namespace
