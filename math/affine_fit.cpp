#include "affine_fit.h"

#include <cmath>
#include <type_traits>

#include "closed_forms.h"
#include "matrix_algebra.h"

namespace {

// Homogeneous form of a point, of length K: (x, y, 1) or (x, y, z, 1).
template <int K, typename T, typename Point>
void homogeneous(const Point& p, T (&h)[K]) {
    h[0] = static_cast<T>(p.x);
    h[1] = static_cast<T>(p.y);
    if constexpr (K == 4) h[2] = static_cast<T>(p.z);
    h[K - 1] = T(1);
}

// The plane sums A = sum p p^T and B = sum q p^T of L fits at once, fit h
// over the points a[h n + i] -> b[h n + i], step by step across the fits so
// that their chains of sums overlap. With p = (x, y, 1) and q = (u, v, 1) a
// product by 1 is the factor itself and x y = y x: twelve distinct sums per
// fit, each with the operations of the entries it fills, point by point.
template <int L, typename T, typename Point>
void planeSums(const Point* a, const Point* b, size_t n, T (*A)[9], T (*B)[9]) {
    T xx[L] = {}, xy[L] = {}, yy[L] = {}, sx[L] = {}, sy[L] = {}, count[L] = {};
    T ux[L] = {}, uy[L] = {}, su[L] = {}, vx[L] = {}, vy[L] = {}, sv[L] = {};
    for (size_t i = 0; i < n; ++i)
        for (int h = 0; h < L; ++h) {
            const T x = static_cast<T>(a[h * n + i].x), y = static_cast<T>(a[h * n + i].y);
            const T u = static_cast<T>(b[h * n + i].x), v = static_cast<T>(b[h * n + i].y);
            xx[h] += x * x;
            xy[h] += x * y;
            sx[h] += x;
            yy[h] += y * y;
            sy[h] += y;
            count[h] += T(1);
            ux[h] += u * x;
            uy[h] += u * y;
            su[h] += u;
            vx[h] += v * x;
            vy[h] += v * y;
            sv[h] += v;
        }
    for (int h = 0; h < L; ++h) {
        const T sumA[9] = {xx[h], xy[h], sx[h], xy[h], yy[h], sy[h], sx[h], sy[h], count[h]};
        const T sumB[9] = {ux[h], uy[h], su[h], vx[h], vy[h], sv[h], sx[h], sy[h], count[h]};
        for (int k = 0; k < 9; ++k) {
            A[h][k] = sumA[k];
            B[h][k] = sumB[k];
        }
    }
}

// The normal-equation sums A = sum p p^T and B = sum q p^T over the
// homogeneous points, in T, point by point (the space fits).
// The sums are held in locals, unrolled, so that they stay in registers.
template <int K, typename T, typename Point>
void accumulate(const Point* a, const Point* b, size_t n, T* A, T* B) {
    T sumA[K * K] = {}, sumB[K * K] = {};
    for (size_t i = 0; i < n; ++i) {
        T p[K], q[K];
        homogeneous<K>(a[i], p);
        homogeneous<K>(b[i], q);
#pragma GCC unroll 4
        for (int r = 0; r < K; ++r)
#pragma GCC unroll 4
            for (int c = 0; c < K; ++c) {
                sumA[r * K + c] += p[r] * p[c];
                sumB[r * K + c] += q[r] * p[c];
            }
    }
    for (int i = 0; i < K * K; ++i) {
        A[i] = sumA[i];
        B[i] = sumB[i];
    }
}

// M = B A^-1 of the 3 x 3 sums into out, inline (the consensus searches fit
// thousands of hypotheses per call); `gated`: the identity instead when
// |det A| is at most 0.001.
template <typename T>
void solvePlane(const T* A, const T* B, bool gated, T* out) {
    if (gated && !(std::fabs(static_cast<double>(closed_forms::sarrus(A, A + 3, A + 6))) > 0.001)) {
        for (int i = 0; i < 9; ++i) out[i] = T(i % 4 == 0);
        return;
    }
    T inverseA[9];
    closed_forms::inverse3Into(A, inverseA);
    closed_forms::multiply_fixed<T, 3>(B, inverseA, out);
}

// M = B A^-1 into out (K x K, row-major), or the identity for a float plane
// fit whose |det A| is at most 0.001.
template <int K, typename T, typename Point>
void fitInto(const Point* a, const Point* b, size_t n, T* out) {
    if constexpr (K == 3) {
        T A[1][9], B[1][9];
        planeSums<1>(a, b, n, A, B);
        solvePlane(A[0], B[0], std::is_same_v<T, float>, out);
    } else {
        T A[K * K], B[K * K], inverseA[K * K];
        accumulate<K>(a, b, n, A, B);
        inverseSquare(A, K, inverseA);
        multiplySquare(B, inverseA, K, out);
    }
}

template <int K, typename T, typename Point>
void fit(const std::vector<Point>& a, const std::vector<Point>& b, Matrix<T>& out) {
    if (a.size() != b.size()) throw "a.size()!=b.size()";
    T M[K * K];
    fitInto<K>(a.data(), b.data(), a.size(), M);
    out.resizeKeep(K, K);
    if (!out.isValid()) throw "estimateAffine: out of memory";
    for (int i = 0; i < K * K; ++i) out.data[i] = M[i];
}

}  // namespace

void estimateAffine(const std::vector<Point2d>& a, const std::vector<Point2d>& b,
                    Matrix<double>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                    Matrix<float>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                    Matrix<double>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                    Matrix<float>& out) {
    fit<3>(a, b, out);
}
void estimateAffine3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                      Matrix<double>& out) {
    fit<4>(a, b, out);
}
void estimateAffine3D(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                      Matrix<float>& out) {
    fit<4>(a, b, out);
}

void estimateAffine(const Point2f* a, const Point2f* b, size_t n, float out[9]) {
    fitInto<3>(a, b, n, out);
}

void estimateAffineBatch(const Point2f* a, const Point2f* b, size_t n, float (*out)[9]) {
    float A[kAffineBatch][9], B[kAffineBatch][9];
    planeSums<kAffineBatch>(a, b, n, A, B);
    for (int h = 0; h < kAffineBatch; ++h) solvePlane(A[h], B[h], true, out[h]);
}
