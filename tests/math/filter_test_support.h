#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Matrix.h"

// Image shapes the filter tests run every filter on: the degenerate ones
// (single pixel, one row, two columns, narrower and lower than the kernels)
// and ordinary ones.
struct ImageShape {
    const char* name;
    int rows;
    int cols;
};

inline const std::vector<ImageShape>& filter_shapes() {
    static const std::vector<ImageShape> shapes = {
        {"1x1", 1, 1},       {"one row", 1, 19}, {"one column", 17, 1}, {"two columns", 13, 2},
        {"two rows", 2, 15}, {"4x4", 4, 4},      {"6x9", 6, 9},         {"11x16", 11, 16},
        {"17x23", 17, 23},   {"40x33", 40, 33},  {"64x70", 64, 70},
    };
    return shapes;
}

// rows x cols of uniform values in [lo, hi), drawn from a fixed seed.
template <typename T = float>
Matrix<T> random_image(int rows, int cols, unsigned seed, double lo = 0.0, double hi = 255.0) {
    Matrix<T> m(rows, cols);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    for (int i = 0; i < m.getSize(); ++i) m.data[i] = static_cast<T>(dist(gen));
    return m;
}

inline Matrix<float> constant_image(int rows, int cols, float value) {
    Matrix<float> m(rows, cols);
    m = value;
    return m;
}

// Expects the same shape and every element within tolerance * (scale + |expected|);
// scale is the size of the terms a value is summed from.
template <typename T>
void expect_image_near(const Matrix<T>& actual, const Matrix<T>& expected, double tolerance,
                       double scale = 1.0) {
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.cols, expected.cols);
    int reported = 0;
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x) {
            const double a = actual.at(y, x), e = expected.at(y, x);
            const bool close = tolerance == 0.0
                                   ? (a == e || (std::isnan(a) && std::isnan(e)))
                                   : std::fabs(a - e) <= tolerance * (scale + std::fabs(e));
            if (!close && reported++ < 5)
                ADD_FAILURE() << "at (y " << y << ", x " << x << "): " << a << " expected " << e;
        }
}

template <typename T>
void expect_image_eq(const Matrix<T>& actual, const Matrix<T>& expected) {
    expect_image_near(actual, expected, 0.0);
}

// Calls f and returns the text it throws as const char*, or "" when it does not throw.
template <typename F>
std::string thrown_text(F&& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}
