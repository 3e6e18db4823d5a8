#pragma once

#include <cstddef>

#include "Matrix.h"

// Always-on precondition checks of the geometry functions. A broken
// precondition throws the given text, which names the function.
inline void checkArgument(bool condition, const char* message) {
    if (!condition) throw message;
}

// The matrix holds a block of at least `rows` rows of exactly `cols` columns,
// so its data can be read at the fixed positions of a packed rows x cols.
inline void checkPacked(const Matrix<double>& m, int rows, int cols, const char* message) {
    checkArgument(m.isValid() && m.cols == cols && m.rows >= rows, message);
}

// The matrix holds a block of at least rows x cols.
inline void checkAtLeast(const Matrix<double>& m, int rows, int cols, const char* message) {
    checkArgument(m.isValid() && m.cols >= cols && m.rows >= rows, message);
}
