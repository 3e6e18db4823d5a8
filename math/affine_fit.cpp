#include "affine_fit.h"

#include <cmath>
#include <type_traits>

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

// The normal-equation sums A = sum p p^T and B = sum q p^T over the
// homogeneous points, in T, point by point.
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

// M = B A^-1 into out (K x K, row-major), or the identity for a float plane
// fit whose |det A| is at most 0.001.
template <int K, typename T, typename Point>
void fitInto(const Point* a, const Point* b, size_t n, T* out) {
    T A[K * K], B[K * K];
    accumulate<K>(a, b, n, A, B);
    constexpr bool gated = K == 3 && std::is_same_v<T, float>;
    if (gated && !(std::fabs(static_cast<double>(determinantSquare(A, K))) > 0.001)) {
        for (int i = 0; i < K * K; ++i) out[i] = T(i % (K + 1) == 0);
        return;
    }
    T inverseA[K * K];
    inverseSquare(A, K, inverseA);
    multiplySquare(B, inverseA, K, out);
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

void estimateAffine3D(const Point3d* a, const Point3d* b, size_t n, double out[16]) {
    fitInto<4>(a, b, n, out);
}
