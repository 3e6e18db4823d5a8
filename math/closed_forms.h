#pragma once

#include <cmath>

// The closed forms of the square matrix operations on row-major arrays, inline
// so that fixed-size callers (the affine fits) run them without a call; the
// Matrix forms (matrix_algebra.h) use the same code, so both give the same bits.
namespace closed_forms {

// A 2 x 2 or 3 x 3 determinant below this in magnitude (strictly) is singular.
constexpr double kSingularDeterminant = 1e-16;

// Float products are formed in float and summed in double; double in double.
template <typename T>
inline double product_term(T x, T y) {
    const T p = x * y;
    return p;
}

// Each result row is accumulated over k in ascending order, all of its
// columns at once (independent sums the compiler can vectorise).
template <typename T, int N>
inline void multiply_fixed(const T* a, const T* b, T* out) {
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

// Rule of Sarrus on the 3 x 3 block whose rows start at r0, r1, r2.
template <typename T>
inline T sarrus(const T* r0, const T* r1, const T* r2) {
    return r0[0] * r1[1] * r2[2] + r0[1] * r1[2] * r2[0] + r0[2] * r1[0] * r2[1] -
           r0[0] * r1[2] * r2[1] - r0[1] * r1[0] * r2[2] - r0[2] * r1[1] * r2[0];
}

template <typename T>
inline void adjugate3(const T* a, T* out) {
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

// Inverse of the 3 x 3 block a into out (not a): the adjugate over the
// determinant, or the identity when the determinant is singular.
template <typename T>
inline void inverse3Into(const T* a, T* out) {
    const T d = sarrus(a, a + 3, a + 6);
    if (std::fabs(static_cast<double>(d)) < kSingularDeterminant) {
        for (int i = 0; i < 9; ++i) out[i] = T(i % 4 == 0);
        return;
    }
    adjugate3(a, out);
    const T s = T(1) / d;
    for (int i = 0; i < 9; ++i) out[i] = out[i] * s;
}

}  // namespace closed_forms
