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

// The normal-equation sums A = sum p p^T and B = sum q p^T over the
// homogeneous points, in T, point by point.
// The sums are held in locals, unrolled, so that they stay in registers.
template <int K, typename T, typename Point>
void accumulate(const Point* a, const Point* b, size_t n, T* A, T* B) {
    if constexpr (K == 3) {
        // With p = (x, y, 1) and q = (u, v, 1) a product by 1 is the factor
        // itself and x y = y x: twelve distinct sums, each with the float
        // operations of the entries it fills.
        T xx = 0, xy = 0, yy = 0, sx = 0, sy = 0, count = 0;
        T ux = 0, uy = 0, su = 0, vx = 0, vy = 0, sv = 0;
        for (size_t i = 0; i < n; ++i) {
            const T x = static_cast<T>(a[i].x), y = static_cast<T>(a[i].y);
            const T u = static_cast<T>(b[i].x), v = static_cast<T>(b[i].y);
            xx += x * x;
            xy += x * y;
            sx += x;
            yy += y * y;
            sy += y;
            count += T(1);
            ux += u * x;
            uy += u * y;
            su += u;
            vx += v * x;
            vy += v * y;
            sv += v;
        }
        const T sumA[9] = {xx, xy, sx, xy, yy, sy, sx, sy, count};
        const T sumB[9] = {ux, uy, su, vx, vy, sv, sx, sy, count};
        for (int i = 0; i < 9; ++i) {
            A[i] = sumA[i];
            B[i] = sumB[i];
        }
        return;
    }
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
    T inverseA[K * K];
    if constexpr (K == 3) {
        // The 3 x 3 closed forms inline: the consensus search fits thousands
        // of hypotheses per call.
        constexpr bool gated = std::is_same_v<T, float>;
        if (gated && !(std::fabs(static_cast<double>(closed_forms::sarrus(A, A + 3, A + 6))) > 0.001)) {
            for (int i = 0; i < K * K; ++i) out[i] = T(i % (K + 1) == 0);
            return;
        }
        closed_forms::inverse3Into(A, inverseA);
        closed_forms::multiply_fixed<T, 3>(B, inverseA, out);
    } else {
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
