#include "affine_fit.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "closed_forms.h"
#include "filter_support.h"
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

// The plane sums A = sum p p^T and B = sum q p^T, point by point, in T (a
// number, or a vector of lanes each summing its own points). With
// p = (x, y, 1) and q = (u, v, 1) a product by 1 is the factor itself and
// x y = y x: twelve distinct sums, each with the operations of the entries
// it fills.
template <typename T>
struct PlaneSums {
    T xx{}, xy{}, yy{}, sx{}, sy{}, count{};
    T ux{}, uy{}, su{}, vx{}, vy{}, sv{};

    void add(const T& x, const T& y, const T& u, const T& v) {
        xx += x * x;
        xy += x * y;
        sx += x;
        yy += y * y;
        sy += y;
        count += 1.0f;
        ux += u * x;
        uy += u * y;
        su += u;
        vx += v * x;
        vy += v * y;
        sv += v;
    }
    void matrices(T* A, T* B) const {
        const T sumA[9] = {xx, xy, sx, xy, yy, sy, sx, sy, count};
        const T sumB[9] = {ux, uy, su, vx, vy, sv, sx, sy, count};
        for (int k = 0; k < 9; ++k) {
            A[k] = sumA[k];
            B[k] = sumB[k];
        }
    }
};

template <typename T, typename Point>
void planeSums(const Point* a, const Point* b, size_t n, T* A, T* B) {
    PlaneSums<T> sums;
    for (size_t i = 0; i < n; ++i)
        sums.add(static_cast<T>(a[i].x), static_cast<T>(a[i].y), static_cast<T>(b[i].x),
                 static_cast<T>(b[i].y));
    sums.matrices(A, B);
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
        T A[9], B[9];
        planeSums(a, b, n, A, B);
        solvePlane(A, B, std::is_same_v<T, float>, out);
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

// kAffineBatch floats or 32-bit integers, one fit per lane; operations act
// lane by lane, so each lane rounds as the same scalar operation would.
typedef float FitLanes __attribute__((vector_size(kAffineBatch * sizeof(float))));
typedef int32_t FitMask __attribute__((vector_size(kAffineBatch * sizeof(int32_t))));
// Half the lanes, in float and in double (a vector wider than the
// processor's would go through memory).
typedef float FitHalf __attribute__((vector_size(kAffineBatch / 2 * sizeof(float))));
typedef double FitHalfWide __attribute__((vector_size(kAffineBatch / 2 * sizeof(double))));
static_assert(kAffineBatch == 8, "lanes split into two halves of four");

// The lanes 0 - 3 and 4 - 7 of v in double (macros: a function returning
// such a vector would change the baseline build's calling convention).
#define FIT_LOW_HALF(v) \
    __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), FitHalfWide)
#define FIT_HIGH_HALF(v) \
    __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), FitHalfWide)

// planeSums and solvePlane (gated) of each lane: A = (xx xy sx, xy yy sy,
// sx sy count), B = (ux uy su, vx vy sv, sx sy count); the identity where
// |det A| <= 0.001, else B times (the adjugate of A times 1 / det A), each
// element of the product summed in double from 0 (never singular past the
// gate).
[[gnu::always_inline]] inline void fitLanes(const float* ax, const float* ay, const float* bx,
                                            const float* by, size_t n,
                                            float (*out)[kAffineBatch], int rows) {
    PlaneSums<FitLanes> sums;
    for (size_t i = 0; i < n; ++i) {
        FitLanes x, y, u, v;
        std::memcpy(&x, ax + i * kAffineBatch, sizeof x);
        std::memcpy(&y, ay + i * kAffineBatch, sizeof y);
        std::memcpy(&u, bx + i * kAffineBatch, sizeof u);
        std::memcpy(&v, by + i * kAffineBatch, sizeof v);
        sums.add(x, y, u, v);
    }
    FitLanes A[9], B[9];
    sums.matrices(A, B);
    const FitLanes zero = {};
    const FitLanes one = zero + 1.0f;
    const FitLanes det = A[0] * A[4] * A[8] + A[1] * A[5] * A[6] + A[2] * A[3] * A[7] -
                         A[0] * A[5] * A[7] - A[1] * A[3] * A[8] - A[2] * A[4] * A[6];
    const FitHalfWide lowDet = FIT_LOW_HALF(det), highDet = FIT_HIGH_HALF(det);
    const auto lowPasses = (lowDet > 0.001) | (lowDet < -0.001);
    const auto highPasses = (highDet > 0.001) | (highDet < -0.001);
    FitMask passes;
    for (int h = 0; h < kAffineBatch / 2; ++h) {
        passes[h] = static_cast<int32_t>(lowPasses[h]);
        passes[h + kAffineBatch / 2] = static_cast<int32_t>(highPasses[h]);
    }
    const FitLanes adjugate[9] = {
        A[4] * A[8] - A[5] * A[7], A[2] * A[7] - A[1] * A[8], A[1] * A[5] - A[2] * A[4],
        A[5] * A[6] - A[3] * A[8], A[0] * A[8] - A[2] * A[6], A[2] * A[3] - A[0] * A[5],
        A[3] * A[7] - A[4] * A[6], A[1] * A[6] - A[0] * A[7], A[0] * A[4] - A[1] * A[3]};
    const FitLanes scale = one / det;
    FitLanes inverse[9];
    for (int k = 0; k < 9; ++k) inverse[k] = adjugate[k] * scale;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 3; ++j) {
            FitHalfWide low = {}, high = {};
            for (int k = 0; k < 3; ++k) {
                const FitLanes product = B[i * 3 + k] * inverse[k * 3 + j];
                low += FIT_LOW_HALF(product);
                high += FIT_HIGH_HALF(product);
            }
            const FitLanes element = __builtin_shufflevector(
                __builtin_convertvector(low, FitHalf), __builtin_convertvector(high, FitHalf), 0, 1,
                2, 3, 4, 5, 6, 7);
            const FitLanes identity = (i == j) ? one : zero;
            FitMask bits;
            std::memcpy(&bits, &element, sizeof bits);
            FitMask identityBits;
            std::memcpy(&identityBits, &identity, sizeof identityBits);
            bits = (bits & passes) | (identityBits & ~passes);
            std::memcpy(out[i * 3 + j], &bits, sizeof bits);
        }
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

FILTER_AVX2_DISPATCH(estimateAffineBatch,
                     (const float* ax, const float* ay, const float* bx, const float* by, size_t n,
                      float (*out)[kAffineBatch], int rows),
                     (ax, ay, bx, by, n, out, rows), fitLanes)
