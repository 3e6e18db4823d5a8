// Image members of Matrix: mirrors, rotations, half exchanges, row shifts,
// shears, the circular mask, the 3 x 3 means and the running box means.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "Matrix.h"
#include "element_arith.h"
#include "matrix_transpose.h"

namespace {

// Exchanges rows a and b through buffer (cols elements).
template <typename T>
void swap_rows(Matrix<T>& m, int a, int b, T* buffer) {
    const std::size_t bytes = m.cols * sizeof(T);
    std::memcpy(buffer, m[a], bytes);
    std::memcpy(m[a], m[b], bytes);
    std::memcpy(m[b], buffer, bytes);
}

// For r < count exchanges row r with its mirror row (rows - 1 - r) or with
// the row half the matrix further down (r + rows / 2), through one row buffer.
template <typename T>
bool swap_row_pairs(Matrix<T>& m, int count, bool mirrored) {
    if (!m.data) return false;
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[m.cols > 0 ? m.cols : 1]);
    if (!buffer) return false;
    for (int r = 0; r < count; ++r)
        swap_rows(m, r, mirrored ? m.rows - 1 - r : r + m.rows / 2, buffer.get());
    return true;
}

template <typename T>
void mirror_rows(Matrix<T>& m) {
    for (int r = 0; r < m.rows; ++r) std::reverse(m[r], m[r] + m.cols);
}

// Integer sums of the 3 x 3 means are held in a type wide enough for nine
// values of T: int for the 8- and 16-bit types, 64 bits for int.
template <typename T>
using wide_sum_t =
    std::conditional_t<std::is_floating_point_v<T>, T,
                       std::conditional_t<(sizeof(T) < sizeof(int)), int, long long>>;

// A term of a 3 x 3 sum: double elements are truncated toward zero first.
template <typename T>
wide_sum_t<T> mean_term(T v) {
    if constexpr (std::is_same_v<T, double>)
        return std::trunc(v);
    else
        return v;
}

struct Neighbourhood {
    int row;
    int col;
};

// Sum, smallest and largest of the nine terms around (r, c) of src.
template <typename T>
struct NineTerms {
    wide_sum_t<T> sum = 0;
    wide_sum_t<T> smallest = 0;
    wide_sum_t<T> largest = 0;
};

template <typename T>
NineTerms<T> nine_terms(const Matrix<T>& src, Neighbourhood at) {
    NineTerms<T> t;
    t.smallest = t.largest = mean_term(src.at(at.row, at.col));
    for (int dr = -1; dr <= 1; ++dr) {
        const T* row = src[at.row + dr] + at.col;
        for (int dc = -1; dc <= 1; ++dc) {
            const wide_sum_t<T> v = mean_term(row[dc]);
            t.sum += v;
            t.smallest = std::min(t.smallest, v);
            t.largest = std::max(t.largest, v);
        }
    }
    return t;
}

// Mean of N values from their sum: float scales by the single-precision 1/N,
// double by 1/N in double; the int instance truncates, the smaller integers
// round (+N/2).
template <typename T, int N>
T mean_of(wide_sum_t<T> sum) {
    if constexpr (std::is_same_v<T, float>)
        return sum * (1.0f / N);
    else if constexpr (std::is_same_v<T, double>)
        return sum * (1.0 / N);
    else if constexpr (std::is_same_v<T, int>)
        return static_cast<T>(sum / N);
    else
        return static_cast<T>((sum + N / 2) / N);
}

// Mean of the seven values left after dropping the smallest and the largest.
template <typename T>
T trimmed_mean_of_nine(const NineTerms<T>& t) {
    return mean_of<T, 7>(t.sum - t.smallest - t.largest);
}

// The running window sum of the box means: T for floating point, 64 bits for
// the integer types (a window may span a whole row).
template <typename T>
using running_sum_t = std::conditional_t<std::is_floating_point_v<T>, T, long long>;

// Running box mean of width 2r + 1 (which fits the row) along kRows rows at
// once, rows src[g] into out[g]: the independent window sums advance in
// lockstep so their additions overlap; each row's own order of additions is
// that of a single running sum.
template <typename T, int kRows>
void box_filter_rows(const T* const* src, T* const* out, int cols, int r) {
    const int n = 2 * r + 1;
    const float weight = 1.0f / static_cast<float>(n);
    auto scaled = [weight](running_sum_t<T> s) -> T {
        if constexpr (std::is_floating_point_v<T>)
            return s * static_cast<T>(weight);
        else
            return truncate_to<T>(static_cast<float>(s) * weight);
    };
    running_sum_t<T> sum[kRows] = {};
    for (int g = 0; g < kRows; ++g) {
        for (int i = 0; i < r; ++i) {
            out[g][i] = src[g][i];
            out[g][cols - 1 - i] = src[g][cols - 1 - i];
        }
        for (int i = 0; i < n; ++i) sum[g] += src[g][i];
        out[g][r] = scaled(sum[g]);
    }
    for (int i = r + 1; i <= cols - r - 1; ++i)
#pragma GCC unroll 4
        for (int g = 0; g < kRows; ++g) {
            sum[g] += src[g][i + r];
            sum[g] -= src[g][i - r - 1];
            out[g][i] = scaled(sum[g]);
        }
}

}  // namespace

template <typename T>
bool Matrix<T>::flipHorizontal() {
    if (!data) return false;
    mirror_rows(*this);
    return true;
}

template <typename T>
bool Matrix<T>::flipVertical() {
    return swap_row_pairs(*this, rows / 2, true);
}

template <typename T>
bool Matrix<T>::rotate90cw() {
    if (!flipVertical()) return false;
    return transpose();
}

template <typename T>
bool Matrix<T>::rotate90ccw() {
    if (!transpose()) return false;
    return flipVertical();
}

template <typename T>
bool Matrix<T>::rotate180() {
    if (!data) return false;
    mirror_rows(*this);
    return flipVertical();
}

template <typename T>
bool Matrix<T>::swapHalvesHorizontal() {
    if (!data) return false;
    const int half = cols / 2;
    for (int r = 0; r < rows; ++r) std::swap_ranges((*this)[r], (*this)[r] + half, (*this)[r] + half);
    return true;
}

template <typename T>
bool Matrix<T>::swapHalvesVertical() {
    return swap_row_pairs(*this, rows / 2, false);
}

template <typename T>
bool Matrix<T>::rotateRows(int k) {
    if (!data) return false;
    if (cols <= 0) return true;
    const int shift = ((k % cols) + cols) % cols;
    for (int r = 0; r < rows; ++r) std::rotate((*this)[r], (*this)[r] + shift, (*this)[r] + cols);
    return true;
}

template <typename T>
void Matrix<T>::shearRows(const Matrix& src) {
    if (!src.data) throw "shearRows: source without block";
    if (&src == this) {
        const Matrix copy(src);
        shearRows(copy);
        return;
    }
    const int newRows = src.rows;
    const int newCols = src.cols + src.rows;
    if (data && getSize() == newRows * newCols) {
        rows = newRows;
        cols = newCols;
        *this = T(0);
    } else if (!resize(newRows, newCols)) {
        throw "shearRows: out of memory";
    }
    for (int r = 0; r < src.rows; ++r) std::copy(src[r], src[r] + src.cols, (*this)[r] + r);
}

template <typename T>
void Matrix<T>::unshearRows(const Matrix& src) {
    if (!src.data) throw "unshearRows: source without block";
    if (src.cols < src.rows) throw "unshearRows: source has more rows than columns";
    if (&src == this) {
        const Matrix copy(src);
        unshearRows(copy);
        return;
    }
    const int newRows = src.rows;
    const int newCols = src.cols - src.rows;
    if (data && getSize() == newRows * newCols) {
        rows = newRows;
        cols = newCols;
    } else if (!resizeKeep(newRows, newCols)) {
        throw "unshearRows: out of memory";
    }
    for (int r = 0; r < newRows; ++r) std::copy(src[r] + r, src[r] + r + newCols, (*this)[r]);
}

template <typename T>
bool Matrix<T>::maskOutsideCircle(double radius, T value) {
    if (!data) return false;
    const float cx = static_cast<float>(cols / 2);
    for (int i = 0; i < rows; ++i) {
        const int dy = rows / 2 - i;
        const float d = static_cast<float>(radius * radius - static_cast<double>(dy) * dy);
        const float h = d > 0 ? static_cast<float>(std::sqrt(static_cast<double>(d)) - 0.5) : 0.0f;
        // Clamped in float before the conversion, so a huge radius stays defined.
        int left = static_cast<int>(std::clamp(cx - h, -1.0f, static_cast<float>(cols)));
        int right = static_cast<int>(std::clamp(cx + h, -1.0f, static_cast<float>(cols)));
        left = std::max(left, 0);
        if (right >= cols) right = cols - 1;
        T* row = (*this)[i];
        std::fill(row, row + std::min(left, cols), value);
        for (int c = std::max(right, 0); c < cols; ++c) row[c] = value;
    }
    return true;
}

template <typename T>
void Matrix<T>::box3() {
    if (!data) return;
    Matrix means(rows, cols);
    if (!means.data) throw "box3: out of memory";
    for (int r = 1; r < rows - 1; ++r) {
        const T* up = (*this)[r - 1];
        const T* mid = (*this)[r];
        const T* down = (*this)[r + 1];
        T* out = means[r];
        for (int c = 1; c < cols - 1; ++c) {
            const wide_sum_t<T> sum = mean_term(up[c - 1]) + mean_term(up[c]) + mean_term(up[c + 1]) +
                                      mean_term(mid[c - 1]) + mean_term(mid[c]) + mean_term(mid[c + 1]) +
                                      mean_term(down[c - 1]) + mean_term(down[c]) + mean_term(down[c + 1]);
            out[c] = mean_of<T, 9>(sum);
        }
    }
    std::memcpy(data, means.data, getSize() * sizeof(T));
}

template <typename T>
void Matrix<T>::trimmedMean3() {
    if (!data) return;
    const Matrix source(*this);
    if (!source.data) throw "trimmedMean3: out of memory";
    for (int r = 1; r < rows - 1; ++r)
        for (int c = 1; c < cols - 1; ++c) at(r, c) = trimmed_mean_of_nine(nine_terms(source, {r, c}));
}

template <typename T>
void Matrix<T>::boxFilterRows(const Matrix& src, int r) {
    if (!src.data) throw "boxFilterRows: source without block";
    if (r < 0) throw "boxFilterRows: negative radius";
    if (src.getSize() > 0 && 2 * static_cast<long long>(r) + 1 > src.cols)
        throw "boxFilterRows: window wider than the row";
    if (&src == this) {
        const Matrix copy(src);
        boxFilterRows(copy, r);
        return;
    }
    if (!data || getSize() != src.getSize()) {
        if (!resizeKeep(src.rows, src.cols)) throw "boxFilterRows: out of memory";
    }
    rows = src.rows;
    cols = src.cols;
    constexpr int kRowsAtOnce = 4;
    int y = 0;
    for (; y + kRowsAtOnce <= rows; y += kRowsAtOnce) {
        const T* in[kRowsAtOnce];
        T* out[kRowsAtOnce];
        for (int g = 0; g < kRowsAtOnce; ++g) {
            in[g] = src[y + g];
            out[g] = (*this)[y + g];
        }
        box_filter_rows<T, kRowsAtOnce>(in, out, cols, r);
    }
    for (; y < rows; ++y) {
        const T* in[1] = {src[y]};
        T* out[1] = {(*this)[y]};
        box_filter_rows<T, 1>(in, out, cols, r);
    }
}

template <typename T>
void Matrix<T>::boxFilterColumns(const Matrix& src, int r) {
    if (!src.data) throw "boxFilterColumns: source without block";
    if (r < 0) throw "boxFilterColumns: negative radius";
    if (src.getSize() > 0 && 2 * static_cast<long long>(r) + 1 > src.rows)
        throw "boxFilterColumns: window taller than the column";
    // The row filter on a transposed copy, transposed back into the target.
    Matrix work(src.cols, src.rows);
    if (!work.data) throw "boxFilterColumns: out of memory";
    transpose_block(src.data, src.rows, src.cols, work.data);
    Matrix filtered;
    filtered.boxFilterRows(work, r);
    if (!resizeKeep(src.rows, src.cols)) throw "boxFilterColumns: out of memory";
    transpose_block(filtered.data, filtered.rows, filtered.cols, data);
}

#define INSTANTIATE_IMAGE_MEMBERS(T)                             \
    template bool Matrix<T>::flipHorizontal();                   \
    template bool Matrix<T>::flipVertical();                     \
    template bool Matrix<T>::rotate90cw();                       \
    template bool Matrix<T>::rotate90ccw();                      \
    template bool Matrix<T>::rotate180();                        \
    template bool Matrix<T>::swapHalvesHorizontal();             \
    template bool Matrix<T>::swapHalvesVertical();               \
    template bool Matrix<T>::rotateRows(int);                    \
    template void Matrix<T>::shearRows(const Matrix<T>&);        \
    template void Matrix<T>::unshearRows(const Matrix<T>&);      \
    template bool Matrix<T>::maskOutsideCircle(double, T);       \
    template void Matrix<T>::box3();                             \
    template void Matrix<T>::trimmedMean3();                     \
    template void Matrix<T>::boxFilterRows(const Matrix<T>&, int); \
    template void Matrix<T>::boxFilterColumns(const Matrix<T>&, int);

INSTANTIATE_IMAGE_MEMBERS(double)
INSTANTIATE_IMAGE_MEMBERS(float)
INSTANTIATE_IMAGE_MEMBERS(unsigned char)
INSTANTIATE_IMAGE_MEMBERS(int)
INSTANTIATE_IMAGE_MEMBERS(short)
INSTANTIATE_IMAGE_MEMBERS(unsigned short)
