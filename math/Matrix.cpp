/*
 * Handles storage, reductions, arithmetic and transposition of a matrix held in one flat block.
 * New blocks come from allocate, which overwrites data without freeing it, so freeBlock has to run
 * first on a matrix that already owns one. The compound operators hand a per-element operation to
 * two shared loops, which leave a matrix without a block untouched. Transposing fills a second
 * block before the old one is given up.
 */
#include "Matrix.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "element_arith.h"
#include "matrix_block.h"
#include "matrix_transpose.h"

template <typename T>
Matrix<T>::Matrix(int rows, int cols) {
    resize(rows, cols);
}

template <typename T>
Matrix<T>::Matrix(int rows, int cols, const T* src) {
    if (allocate(rows, cols, src == nullptr) && src && getSize() > 0)
        std::memcpy(data, src, getSize() * sizeof(T));
}

template <typename T>
Matrix<T>::Matrix(const Matrix& src) {
    // A source without a block gives an empty 0 x 0 matrix, even if it still stores sizes after a
    // release.
    if (src.data && allocate(src.rows, src.cols, false)) std::memcpy(data, src.data, getSize() * sizeof(T));
}

template <typename T>
Matrix<T>& Matrix<T>::operator=(const Matrix& src) {
    if (!src.data || &src == this) return *this;
    // Equal element counts are not enough to reuse the block: assigning a 2 x 6 matrix to a 3 x 4
    // one reallocates.
    if (resizeKeep(src.rows, src.cols)) std::memcpy(data, src.data, getSize() * sizeof(T));
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator=(T value) {
    if (!data) return *this;
    // A value whose bytes are all zero (not -0.0) is the block cleared.
    T zero{};
    if (std::memcmp(&value, &zero, sizeof(T)) == 0)
        std::memset(data, 0, getSize() * sizeof(T));
    else
        std::fill(data, data + getSize(), value);
    return *this;
}

template <typename T>
bool Matrix<T>::resize(int newRows, int newCols) {
    if (data && rows == newRows && cols == newCols) {
        std::memset(data, 0, getSize() * sizeof(T));
        return true;
    }
    // The old block goes before the new one is requested, so a failed allocation also loses the
    // previous contents.
    freeBlock();
    return allocate(newRows, newCols);
}

template <typename T>
bool Matrix<T>::resizeKeep(int newRows, int newCols) {
    if (data && rows == newRows && cols == newCols) return true;
    freeBlock();
    return allocate(newRows, newCols);
}

template <typename T>
void Matrix<T>::release() {
    freeBlock();
}

template <typename T>
T Matrix<T>::maxValue() const {
    const int n = getSize();
    if (!data || n <= 0) return 0;
    // Starting from the first element instead of zero keeps all-negative data right: -5 and -2
    // give -2. A NaN in first place stays the result, because comparisons with it are false.
    T best = data[0];
    for (int i = 1; i < n; ++i)
        if (data[i] > best) best = data[i];
    return best;
}

template <typename T>
T Matrix<T>::minValue() const {
    const int n = getSize();
    if (!data || n <= 0) return 0;
    T best = data[0];
    for (int i = 1; i < n; ++i)
        if (data[i] < best) best = data[i];
    return best;
}

template <typename T>
T Matrix<T>::sum() const {
    const int n = getSize();
    T total = 0;
    if (!data) return total;
    // The total wraps in T: unsigned char elements 200 and 100 sum to 44.
    for (int i = 0; i < n; ++i) total = wrap_add(total, data[i]);
    return total;
}

namespace {

// Applies op to every element pair of target and operand when both hold
// blocks with the same, non-zero element count.
template <typename T, typename Op>
void combine_elements(Matrix<T>& target, const Matrix<T>& operand, Op op) {
    const int n = target.getSize();
    // Shapes may differ, so a 2 x 6 operand pairs with a 3 x 4 target by flat index.
    if (!target.data || !operand.data || n != operand.getSize() || n <= 0) return;
    T* out = target.data;
    const T* in = operand.data;
    for (int i = 0; i < n; ++i) out[i] = op(out[i], in[i]);
}

template <typename T, typename Op>
void apply_value(Matrix<T>& target, T value, Op op) {
    const int n = target.getSize();
    if (!target.data || n <= 0) return;
    T* out = target.data;
    for (int i = 0; i < n; ++i) out[i] = op(out[i], value);
}

}  // namespace

template <typename T>
Matrix<T>& Matrix<T>::operator+=(const Matrix& m) {
    combine_elements(*this, m, wrap_add<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator-=(const Matrix& m) {
    combine_elements(*this, m, wrap_sub<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator*=(const Matrix& m) {
    combine_elements(*this, m, wrap_mul<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator+=(T value) {
    apply_value(*this, value, wrap_add<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator-=(T value) {
    apply_value(*this, value, wrap_sub<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator*=(T value) {
    apply_value(*this, value, wrap_mul<T>);
    return *this;
}

template <typename T>
Matrix<T>& Matrix<T>::operator/=(T value) {
    if constexpr (std::is_floating_point_v<T>) {
        // A zero divisor does not throw here; it makes the reciprocal infinite. Results can differ
        // from a true division in the last bit.
        const T reciprocal = T(1) / value;
        apply_value(*this, reciprocal, [](T x, T r) { return x * r; });
    } else {
        if (value == 0) throw "Matrix: integer division by zero";
        // The smallest int has no positive counterpart, so dividing it by -1 would overflow;
        // subtracting from zero wraps instead. The signedness test keeps 255 an ordinary divisor
        // for unsigned char, where T(-1) is also 255.
        if (std::is_signed_v<T> && value == T(-1)) {
            apply_value(*this, T(0), [](T x, T zero) { return wrap_sub(zero, x); });
        } else {
            apply_value(*this, value, [](T x, T v) { return static_cast<T>(x / v); });
        }
    }
    return *this;
}

template <typename T>
bool Matrix<T>::transpose() {
    if (!data) return false;
    const int n = getSize();
    T* out = static_cast<T*>(matrix_block_alloc_uninitialised(n * sizeof(T)));
    if (!out) return false;
    transpose_block(data, rows, cols, out);
    freeBlock();
    data = out;
    // Swapped only now because transpose_block needs the old shape. In a 2 x 3 matrix, element (0,
    // 2) moves from index 2 to index 4.
    std::swap(rows, cols);
    return true;
}

template class Matrix<double>;
template class Matrix<float>;
template class Matrix<unsigned char>;
template class Matrix<int>;
template class Matrix<short>;
template class Matrix<unsigned short>;
