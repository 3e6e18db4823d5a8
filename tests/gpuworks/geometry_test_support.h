/*
 * Builds matrices from literals, compares matrices and points within a tolerance, and turns thrown
 * text or standard output into strings that a test can compare. The functions are inline because
 * several test sources include them.
 */
#pragma once

// Helpers shared by the geometry tests.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "Matrix.h"
#include "vectors.h"

namespace geometry_test {

inline Matrix<double> matrixOf(int rows, int cols, std::initializer_list<double> values) {
    Matrix<double> m(rows, cols);
    int i = 0;
    // Fills data in storage order, so callers list the values row by row and must not pass more
    // than rows * cols of them.
    for (double v : values) m.data[i++] = v;
    return m;
}

inline void expectMatrixNear(const Matrix<double>& actual, const Matrix<double>& expected,
                             double tolerance) {
    // A size mismatch leaves this helper before at() is called, but the calling test goes on.
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.cols, expected.cols);
    for (int r = 0; r < expected.rows; ++r)
        for (int c = 0; c < expected.cols; ++c)
            EXPECT_NEAR(actual.at(r, c), expected.at(r, c), tolerance)
                << "at (" << r << ", " << c << ")";
}

inline void expectPointNear(const Point3d& actual, const Point3d& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The text thrown by `call`, empty when nothing is thrown.
inline std::string thrownText(const std::function<void()>& call) {
    // Other exception types pass through to the caller, and an empty thrown text looks the same as
    // no throw.
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// Standard output written by `call` (std::cout flushed before reading).
inline std::string capturedStdout(const std::function<void()>& call) {
    // Captures cannot be nested, so `call` must not start one itself.
    testing::internal::CaptureStdout();
    call();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal and does not throw.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace geometry_test
