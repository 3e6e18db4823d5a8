#include "matrix_algebra.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "numerics.h"
#include "scratch_array.h"
#include "transform_compose.h"

namespace {

constexpr double kSingularDeterminant = 1e-16;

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

// Float products are formed in float and summed in double; double in double.
template <typename T>
double product_term(T x, T y) {
    const T p = x * y;
    return p;
}

// Each result row is accumulated over k in ascending order, all of its
// columns at once (independent sums the compiler can vectorise).
template <typename T, int N>
void multiply_fixed(const T* a, const T* b, T* out) {
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        double s[N] = {};
#pragma GCC unroll 4
        for (int k = 0; k < N; ++k) {
            const T aik = a[i * N + k];
#pragma GCC unroll 4
            for (int j = 0; j < N; ++j) s[j] += product_term(aik, b[k * N + j]);
        }
#pragma GCC unroll 4
        for (int j = 0; j < N; ++j) out[i * N + j] = static_cast<T>(s[j]);
    }
}

// The product of two N x N blocks as a new matrix, computed before its block
// is taken so that the block needs no zero fill.
template <typename T, int N>
Matrix<T> fixed_product(const T* a, const T* b) {
    T product[N * N];
    multiply_fixed<T, N>(a, b, product);
    Matrix<T> out(N, N, product);
    if (!out.data) throw "multiply: out of memory";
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

// Rule of Sarrus on the 3 x 3 block whose rows start at r0, r1, r2.
template <typename T>
T sarrus(const T* r0, const T* r1, const T* r2) {
    return r0[0] * r1[1] * r2[2] + r0[1] * r1[2] * r2[0] + r0[2] * r1[0] * r2[1] -
           r0[0] * r1[2] * r2[1] - r0[1] * r1[0] * r2[2] - r0[2] * r1[1] * r2[0];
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
Matrix<T> identity_of(int n) {
    if constexpr (std::is_same_v<T, double>)
        return identityMatrix(n);
    else
        return identityMatrixF(n);
}

template <typename T>
void adjugate3(const T* a, T* out) {
    out[0] = a[4] * a[8] - a[5] * a[7];
    out[1] = a[2] * a[7] - a[1] * a[8];
    out[2] = a[1] * a[5] - a[2] * a[4];
    out[3] = a[5] * a[6] - a[3] * a[8];
    out[4] = a[0] * a[8] - a[2] * a[6];
    out[5] = a[2] * a[3] - a[0] * a[5];
    out[6] = a[3] * a[7] - a[4] * a[6];
    out[7] = a[1] * a[6] - a[0] * a[7];
    out[8] = a[0] * a[4] - a[1] * a[3];
}

// Inverse of the leading n x n block for n = 2, 3, 4; the identity when the
// block is singular by that size's test.
template <typename T>
Matrix<T> closed_form_inverse(const T* a, int n) {
    if (n == 4) {
        int (*kernel)(const T*, T*);
        if constexpr (std::is_same_v<T, double>)
            kernel = invert4x4;
        else
            kernel = invert4x4F;
        T result[16];
        if (!kernel(a, result)) return identity_of<T>(4);
        Matrix<T> out(4, 4, result);
        if (!out.data) throw "inverse: out of memory";
        return out;
    }
    Matrix<T> out(n, n);
    if (!out.data) throw "inverse: out of memory";
    const T d = closed_form_determinant(a, n);
    if (std::fabs(static_cast<double>(d)) < kSingularDeterminant) return identity_of<T>(n);
    if (n == 2) {
        const T s = T(1) / d;
        out.data[0] = s * a[3];
        out.data[1] = -a[1] * s;
        out.data[2] = -a[2] * s;
        out.data[3] = s * a[0];
        return out;
    }
    adjugate3(a, out.data);
    out *= T(1) / d;
    return out;
}

// Adjugate of a 4 x 4 matrix from its 2 x 2 minors: the upper pair of rows
// (s) and the lower pair (c).
template <typename T>
int invert4x4_impl(const T* a, T* dst) {
    const T s0 = a[0] * a[5] - a[4] * a[1];
    const T s1 = a[0] * a[6] - a[4] * a[2];
    const T s2 = a[0] * a[7] - a[4] * a[3];
    const T s3 = a[1] * a[6] - a[5] * a[2];
    const T s4 = a[1] * a[7] - a[5] * a[3];
    const T s5 = a[2] * a[7] - a[6] * a[3];
    const T c0 = a[8] * a[13] - a[12] * a[9];
    const T c1 = a[8] * a[14] - a[12] * a[10];
    const T c2 = a[8] * a[15] - a[12] * a[11];
    const T c3 = a[9] * a[14] - a[13] * a[10];
    const T c4 = a[9] * a[15] - a[13] * a[11];
    const T c5 = a[10] * a[15] - a[14] * a[11];
    T adj[16];
    adj[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
    adj[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
    adj[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
    adj[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
    adj[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
    adj[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
    adj[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
    adj[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
    adj[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
    adj[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
    adj[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
    adj[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
    adj[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
    adj[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
    adj[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
    adj[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;
    const T det = a[0] * adj[0] + a[1] * adj[4] + a[2] * adj[8] + a[3] * adj[12];
    if (det == 0) return 0;
    const T r = T(1) / det;
    for (int i = 0; i < 16; ++i) dst[i] = adj[i] * r;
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
