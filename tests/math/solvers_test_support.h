/*
 * Builds matrices of doubles with known or reproducible entries, multiplies and transposes them in
 * the most direct way, and compares two of them entry by entry through googletest. A test can form
 * an expected matrix here and hand it, with a computed one, to the comparison. The helpers share
 * no state, and those that build a matrix return a new one.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "Matrix.h"

// A rows x cols Matrix<double> filled row by row.
inline Matrix<double> matrix_of(int rows, int cols, std::initializer_list<double> values) {
    Matrix<double> m(rows, cols);
    int i = 0;
    for (double v : values) m.data[i++] = v;
    return m;
}

// rows x cols with entries uniform in [-1, 1] from a fixed seed.
inline Matrix<double> random_matrix(int rows, int cols, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Matrix<double> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = uniform(engine);
    return m;
}

// Plain triple loop, independent of the code under test.
inline Matrix<double> product(const Matrix<double>& a, const Matrix<double>& b) {
    Matrix<double> c(a.rows, b.cols);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < b.cols; ++j) {
            double s = 0;
            for (int k = 0; k < a.cols; ++k) s += a.at(i, k) * b.at(k, j);
            c.at(i, j) = s;
        }
    return c;
}

inline Matrix<double> transposed(const Matrix<double>& a) {
    Matrix<double> t(a.cols, a.rows);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < a.cols; ++j) t.at(j, i) = a.at(i, j);
    return t;
}

// A size mismatch ends this helper before an element is read, but the calling test runs on after
// it.
inline void expect_matrix_near(const Matrix<double>& actual, const Matrix<double>& expected,
                               double tolerance) {
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.cols, expected.cols);
    for (int i = 0; i < expected.rows; ++i)
        for (int j = 0; j < expected.cols; ++j)
            EXPECT_NEAR(actual.at(i, j), expected.at(i, j), tolerance)
                << "element (" << i << ", " << j << ")";
}

inline Matrix<double> identity_of(int n) {
    Matrix<double> m(n, n);
    // Only the diagonal is written, so the zeros elsewhere must come from the Matrix constructor.
    for (int i = 0; i < n; ++i) m.at(i, i) = 1.0;
    return m;
}
