#pragma once

#include "Matrix.h"

// Refuses a matrix that claims elements but holds no block (a released one,
// or one whose allocation failed) by throwing `message`; negative sizes too.
template <typename T>
void require_block(const Matrix<T>& m, const char* message) {
    if (m.rows < 0 || m.cols < 0 || (m.rows > 0 && m.cols > 0 && !m.isValid())) throw message;
}
