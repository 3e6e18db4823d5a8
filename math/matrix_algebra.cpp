#include "matrix_algebra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "closed_forms.h"
#include "numerics.h"
#include "scratch_array.h"

namespace {

using namespace closed_forms;

// Throws unless m holds a block or has no elements.
template <typename T>
void require_block(const Matrix<T>& m, const char* message) {
    if (!m.data && m.getSize() != 0) throw message;
}

// The size n of a square operation: the column count, with at least n rows
// so the leading n x n block lies inside the matrix.
template <typename T>
int square_size(const Matrix<T>& m, const char* fewerRowsMessage, const char* noBlockMessage) {
    if (m.rows < m.cols) throw fewerRowsMessage;
    require_block(m, noBlockMessage);
    return m.cols;
}

// A new n x n result for a closed form to write whole.
template <typename T>
inline Matrix<T> square_result(int n, const char* outOfMemory) {
    Matrix<T> out = Matrix<T>::uninitialised(n, n);
    if (!out.data) throw outOfMemory;
    return out;
}

// The product of two N x N blocks as a new matrix.
template <typename T, int N>
Matrix<T> fixed_product(const T* a, const T* b) {
    Matrix<T> out = square_result<T>(N, "multiply: out of memory");
    multiply_fixed<T, N>(a, b, out.data);
    return out;
}

template <typename T>
void multiply_general(const Matrix<T>& a, const Matrix<T>& b, Matrix<T>& out) {
    ScratchArray<double> sums(b.cols);
    for (int i = 0; i < a.rows; ++i) {
        std::fill(sums.get(), sums.get() + b.cols, 0.0);
        const T* ar = a[i];
        for (int k = 0; k < a.cols; ++k) {
            const T* br = b[k];
            for (int j = 0; j < b.cols; ++j) sums[j] += product_term(ar[k], br[j]);
        }
        T* orow = out[i];
        for (int j = 0; j < b.cols; ++j) orow[j] = static_cast<T>(sums[j]);
    }
}

template <typename T>
Matrix<T> multiply_matrices(const Matrix<T>& a, const Matrix<T>& b) {
    if (a.cols != b.rows) throw " not equ sizes of matrix mult! ";
    require_block(a, "multiply: matrix without block");
    require_block(b, "multiply: matrix without block");
    if (a.rows == 3 && a.cols == 3 && b.cols == 3) return fixed_product<T, 3>(a.data, b.data);
    if (a.rows == 4 && a.cols == 4 && b.cols == 4) return fixed_product<T, 4>(a.data, b.data);
    Matrix<T> out(a.rows, b.cols);
    if (!out.data) throw "multiply: out of memory";
    multiply_general(a, b, out);
    return out;
}

// Closed forms for n = 2, 3, 4 on the row-major n x n block a.
template <typename T>
T closed_form_determinant(const T* a, int n) {
    if (n == 2) return a[0] * a[3] - a[1] * a[2];
    if (n == 3) return sarrus(a, a + 3, a + 6);
    // Cofactor expansion along the first row; minor j drops column j.
    T minors[4];
    for (int j = 0; j < 4; ++j) {
        T rows[3][3];
        for (int r = 1; r < 4; ++r)
            for (int c = 0, k = 0; c < 4; ++c)
                if (c != j) rows[r - 1][k++] = a[r * 4 + c];
        minors[j] = sarrus(rows[0], rows[1], rows[2]);
    }
    return ((a[0] * minors[0] + a[2] * minors[2]) - a[1] * minors[1]) - a[3] * minors[3];
}

template <typename T>
void set_identity(T* out, int n) {
    for (int i = 0; i < n * n; ++i) out[i] = T(0);
    for (int i = 0; i < n; ++i) out[i * n + i] = T(1);
}

// Inverse of the n x n block a for n = 2, 3, 4 into out; the identity when
// the block is singular by that size's test.
template <typename T>
void closed_form_inverse_into(const T* a, int n, T* out) {
    if (n == 4) {
        const bool invertible = [&] {
            if constexpr (std::is_same_v<T, double>)
                return invert4x4(a, out);
            else
                return invert4x4F(a, out);
        }();
        if (!invertible) set_identity(out, n);
        return;
    }
    if (n == 3) return inverse3Into(a, out);
    const T d = closed_form_determinant(a, n);
    if (std::fabs(static_cast<double>(d)) < kSingularDeterminant) {
        set_identity(out, n);
    } else {
        const T s = T(1) / d;
        out[0] = s * a[3];
        out[1] = -a[1] * s;
        out[2] = -a[2] * s;
        out[3] = s * a[0];
    }
}

// Inverse of the leading n x n block for n = 2, 3, 4 as a new matrix.
template <typename T>
Matrix<T> closed_form_inverse(const T* a, int n) {
    Matrix<T> out = square_result<T>(n, "inverse: out of memory");
    closed_form_inverse_into(a, n, out.data);
    return out;
}

// Two lanes of T in one SSE2 register (double) or its lower half (float).
template <typename T>
struct LanePair {
    typedef T type __attribute__((vector_size(2 * sizeof(T))));
};

template <typename T>
using Lanes = typename LanePair<T>::type;

template <typename T>
Lanes<T> load_lanes(const T* p) {
    Lanes<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store_lanes(T* p, Lanes<T> v) {
    std::memcpy(p, &v, sizeof v);
}

// (x0, y0).
template <typename T>
Lanes<T> low_lanes(Lanes<T> x, Lanes<T> y) {
    return __builtin_shufflevector(x, y, 0, 2);
}

// (x1, y1).
template <typename T>
Lanes<T> high_lanes(Lanes<T> x, Lanes<T> y) {
    return __builtin_shufflevector(x, y, 1, 3);
}

// (x1, x0).
template <typename T>
Lanes<T> swapped(Lanes<T> x) {
    return __builtin_shufflevector(x, x, 1, 0);
}

// Adjugate of a 4 x 4 matrix from its 2 x 2 minors: s of the upper pair of
// rows, c of the lower pair, each element formed with the operations of
//   s0 = a0 a5 - a4 a1, ...,  c0 = a8 a13 - a12 a9, ...,
//   adj0 = (a5 c5 - a6 c4) + a7 c3,  adj1 = ((-a1) c5 + a2 c4) - a3 c3, ...
// Elements go two at a time: adj k (adjugate columns 0 and 1, c minors) in
// lane 0 and adj k + 2 (columns 2 and 3, s minors, source elements eight
// further on) in lane 1 take the same operations, so each lane repeats the
// scalar arithmetic exactly; nothing is contracted into fused multiply-adds
// (the build targets plain x86-64). Only the sign and payload of a NaN
// result are not fixed: IEEE leaves them open and they follow the
// compiler's operand order.
template <typename T>
int invert4x4_impl(const T* a, T* dst) {
    using L = Lanes<T>;
    const L r0l = load_lanes(a), r0h = load_lanes(a + 2);
    const L r1l = load_lanes(a + 4), r1h = load_lanes(a + 6);
    const L r2l = load_lanes(a + 8), r2h = load_lanes(a + 10);
    const L r3l = load_lanes(a + 12), r3h = load_lanes(a + 14);
    // Ak = (ak, ak+8).
    const L A0 = low_lanes<T>(r0l, r2l), A1 = high_lanes<T>(r0l, r2l);
    const L A2 = low_lanes<T>(r0h, r2h), A3 = high_lanes<T>(r0h, r2h);
    const L A4 = low_lanes<T>(r1l, r3l), A5 = high_lanes<T>(r1l, r3l);
    const L A6 = low_lanes<T>(r1h, r3h), A7 = high_lanes<T>(r1h, r3h);
    // Mk = (ck, sk).
    const L M0 = swapped<T>(A0 * A5 - A4 * A1);
    const L M1 = swapped<T>(A0 * A6 - A4 * A2);
    const L M2 = swapped<T>(A0 * A7 - A4 * A3);
    const L M3 = swapped<T>(A1 * A6 - A5 * A2);
    const L M4 = swapped<T>(A1 * A7 - A5 * A3);
    const L M5 = swapped<T>(A2 * A7 - A6 * A3);
    // Pij = (adj i, adj j).
    const L P0_2 = A5 * M5 - A6 * M4 + A7 * M3;
    const L P1_3 = -A1 * M5 + A2 * M4 - A3 * M3;
    const L P4_6 = -A4 * M5 + A6 * M2 - A7 * M1;
    const L P5_7 = A0 * M5 - A2 * M2 + A3 * M1;
    const L P8_10 = A4 * M4 - A5 * M2 + A7 * M0;
    const L P9_11 = -A0 * M4 + A1 * M2 - A3 * M0;
    const L P12_14 = -A4 * M3 + A5 * M1 - A6 * M0;
    const L P13_15 = A0 * M3 - A1 * M1 + A2 * M0;
    // det = a0 adj0 + a1 adj4 + a2 adj8 + a3 adj12, summed left to right.
    const L d01 = r0l * low_lanes<T>(P0_2, P4_6);
    const L d23 = r0h * low_lanes<T>(P8_10, P12_14);
    const T det = d01[0] + d01[1] + d23[0] + d23[1];
    if (det == 0) return 0;
    const T r = T(1) / det;
    const L q0_2 = P0_2 * r, q1_3 = P1_3 * r, q4_6 = P4_6 * r, q5_7 = P5_7 * r;
    const L q8_10 = P8_10 * r, q9_11 = P9_11 * r, q12_14 = P12_14 * r, q13_15 = P13_15 * r;
    store_lanes(dst, low_lanes<T>(q0_2, q1_3));
    store_lanes(dst + 2, high_lanes<T>(q0_2, q1_3));
    store_lanes(dst + 4, low_lanes<T>(q4_6, q5_7));
    store_lanes(dst + 6, high_lanes<T>(q4_6, q5_7));
    store_lanes(dst + 8, low_lanes<T>(q8_10, q9_11));
    store_lanes(dst + 10, high_lanes<T>(q8_10, q9_11));
    store_lanes(dst + 12, low_lanes<T>(q12_14, q13_15));
    store_lanes(dst + 14, high_lanes<T>(q12_14, q13_15));
    return 1;
}

}  // namespace

Matrix<double> multiply(const Matrix<double>& a, const Matrix<double>& b) {
    return multiply_matrices(a, b);
}

Matrix<float> multiply(const Matrix<float>& a, const Matrix<float>& b) {
    return multiply_matrices(a, b);
}

double determinant(const Matrix<double>& m) {
    const int n = square_size(m, "determinant: fewer rows than columns",
                              "determinant: matrix without block");
    if (n >= 2 && n <= 4) return closed_form_determinant(m.data, n);
    return mtxDeterminant(m.data, n);
}

float determinant(const Matrix<float>& m) {
    const int n = square_size(m, "determinant: fewer rows than columns",
                              "determinant: matrix without block");
    if (n < 2 || n > 4) throw "unsupport dim!";
    return closed_form_determinant(m.data, n);
}

Matrix<double> inverse(const Matrix<double>& m) {
    const int n = square_size(m, "inverse: fewer rows than columns", "inverse: matrix without block");
    if (n >= 2 && n <= 4) return closed_form_inverse(m.data, n);
    if (n == 0) return m.rows == 0 ? Matrix<double>(m) : Matrix<double>(0, 0);
    Matrix<double> out(n, n);
    if (!out.data) throw "inverse: out of memory";
    mtxInverse(m.data, n, out.data);
    return out;
}

Matrix<float> inverse(const Matrix<float>& m) {
    const int n = square_size(m, "inverse: fewer rows than columns", "inverse: matrix without block");
    if (n < 2 || n > 4) throw "unsupported dim!";
    return closed_form_inverse(m.data, n);
}

int invert4x4(const double* src, double* dst) {
    return invert4x4_impl(src, dst);
}

int invert4x4F(const float* src, float* dst) {
    return invert4x4_impl(src, dst);
}

Matrix<double> inverseInPlace(Matrix<double>& m) {
    const int n = square_size(m, "inverseInPlace: fewer rows than columns",
                              "inverseInPlace: matrix without block");
    mtxInverse(m.data, n, m.data);
    return m;
}

double determinantLU(const Matrix<double>& m) {
    const int n = square_size(m, "determinantLU: fewer rows than columns",
                              "determinantLU: matrix without block");
    return mtxDeterminant(m.data, n);
}

int svdMatrices(const Matrix<double>& a, Matrix<double>& U, Matrix<double>& W, Matrix<double>& V) {
    require_block(a, "svdMatrices: matrix without block");
    const int m = a.rows;
    const int n = a.cols;
    if (!U.resize(m, n) || !W.resize(1, n) || !V.resize(n, n)) throw "svdMatrices: out of memory";
    // The decomposition needs one scratch double per column.
    ScratchArray<double> work(n);
    return mtxSVD(a.data, m, n, U.data, W.data, V.data, work.get());
}

int nullVector(const Matrix<double>& a, Matrix<double>& x) {
    require_block(a, "nullVector: matrix without block");
    const int m = a.rows;
    const int n = a.cols;
    Matrix<double> U(m, n);
    Matrix<double> W(1, n);
    Matrix<double> V(n, n);
    if (!U.data || !W.data || !V.data || !x.resize(1, n)) throw "nullVector: out of memory";
    ScratchArray<double> work(n);
    const double ratio =
        mtxConditionNumber(a.data, m, n, x.data, U.data, W.data, V.data, work.get());
    if (std::isnan(ratio)) return 0;
    return static_cast<int>(ratio);
}

template <typename T>
void multiplySquare(const T* a, const T* b, int n, T* out) {
    if (n == 2) return multiply_fixed<T, 2>(a, b, out);
    if (n == 3) return multiply_fixed<T, 3>(a, b, out);
    if (n == 4) return multiply_fixed<T, 4>(a, b, out);
    throw "multiplySquare: n must be 2, 3 or 4";
}

template <typename T>
T determinantSquare(const T* a, int n) {
    if (n < 2 || n > 4) throw "determinantSquare: n must be 2, 3 or 4";
    return closed_form_determinant(a, n);
}

template <typename T>
void inverseSquare(const T* a, int n, T* out) {
    if (n < 2 || n > 4) throw "inverseSquare: n must be 2, 3 or 4";
    closed_form_inverse_into(a, n, out);
}

template void multiplySquare<float>(const float*, const float*, int, float*);
template void multiplySquare<double>(const double*, const double*, int, double*);
template float determinantSquare<float>(const float*, int);
template double determinantSquare<double>(const double*, int);
template void inverseSquare<float>(const float*, int, float*);
template void inverseSquare<double>(const double*, int, double*);
