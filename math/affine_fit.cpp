#include "affine_fit.h"

#include <emmintrin.h>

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

// The plane sums A = sum p p^T and B = sum q p^T, point by point. With
// p = (x, y, 1) and q = (u, v, 1) a product by 1 is the factor itself and
// x y = y x: twelve distinct sums, each with the operations of the entries
// it fills.
template <typename T, typename Point>
void planeSums(const Point* a, const Point* b, size_t n, T* A, T* B) {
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
    for (int k = 0; k < 9; ++k) {
        A[k] = sumA[k];
        B[k] = sumB[k];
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

void estimateAffineBatch(const float* ax, const float* ay, const float* bx, const float* by,
                         size_t n, float (*out)[9]) {
    static_assert(kAffineBatch == 4, "one fit per lane of an SSE register");
    // planeSums of one fit per lane.
    __m128 xx = _mm_setzero_ps(), xy = xx, yy = xx, sx = xx, sy = xx, count = xx;
    __m128 ux = xx, uy = xx, su = xx, vx = xx, vy = xx, sv = xx;
    const __m128 one = _mm_set1_ps(1.0f);
    for (size_t i = 0; i < n; ++i) {
        const __m128 x = _mm_loadu_ps(ax + i * 4), y = _mm_loadu_ps(ay + i * 4);
        const __m128 u = _mm_loadu_ps(bx + i * 4), v = _mm_loadu_ps(by + i * 4);
        xx = _mm_add_ps(xx, _mm_mul_ps(x, x));
        xy = _mm_add_ps(xy, _mm_mul_ps(x, y));
        sx = _mm_add_ps(sx, x);
        yy = _mm_add_ps(yy, _mm_mul_ps(y, y));
        sy = _mm_add_ps(sy, y);
        count = _mm_add_ps(count, one);
        ux = _mm_add_ps(ux, _mm_mul_ps(u, x));
        uy = _mm_add_ps(uy, _mm_mul_ps(u, y));
        su = _mm_add_ps(su, u);
        vx = _mm_add_ps(vx, _mm_mul_ps(v, x));
        vy = _mm_add_ps(vy, _mm_mul_ps(v, y));
        sv = _mm_add_ps(sv, v);
    }
    // solvePlane (gated) of each lane: A = (xx xy sx, xy yy sy, sx sy count),
    // B = (ux uy su, vx vy sv, sx sy count); the identity where
    // |det A| <= 0.001, else B times the adjugate of A times 1 / det A (never
    // singular past the gate), each product summed in double from 0.
    const __m128 A[9] = {xx, xy, sx, xy, yy, sy, sx, sy, count};
    const __m128 B[9] = {ux, uy, su, vx, vy, sv, sx, sy, count};
    auto product3 = [](__m128 p, __m128 q, __m128 r) { return _mm_mul_ps(_mm_mul_ps(p, q), r); };
    const __m128 det = _mm_sub_ps(
        _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_add_ps(product3(A[0], A[4], A[8]), product3(A[1], A[5], A[6])),
                                         product3(A[2], A[3], A[7])),
                              product3(A[0], A[5], A[7])),
                   product3(A[1], A[3], A[8])),
        product3(A[2], A[4], A[6]));
    const __m128d signless = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d gate = _mm_set1_pd(0.001);
    const int passes =
        _mm_movemask_pd(_mm_cmpgt_pd(_mm_and_pd(_mm_cvtps_pd(det), signless), gate)) |
        _mm_movemask_pd(_mm_cmpgt_pd(_mm_and_pd(_mm_cvtps_pd(_mm_movehl_ps(det, det)), signless), gate))
            << 2;
    auto difference = [](__m128 p, __m128 q, __m128 r, __m128 t) {
        return _mm_sub_ps(_mm_mul_ps(p, q), _mm_mul_ps(r, t));
    };
    const __m128 adjugate[9] = {
        difference(A[4], A[8], A[5], A[7]), difference(A[2], A[7], A[1], A[8]),
        difference(A[1], A[5], A[2], A[4]), difference(A[5], A[6], A[3], A[8]),
        difference(A[0], A[8], A[2], A[6]), difference(A[2], A[3], A[0], A[5]),
        difference(A[3], A[7], A[4], A[6]), difference(A[1], A[6], A[0], A[7]),
        difference(A[0], A[4], A[1], A[3])};
    const __m128 scale = _mm_div_ps(one, det);
    __m128 inverse[9];
    for (int k = 0; k < 9; ++k) inverse[k] = _mm_mul_ps(adjugate[k], scale);
    alignas(16) float result[9][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            __m128d low = _mm_setzero_pd(), high = low;
            for (int k = 0; k < 3; ++k) {
                const __m128 p = _mm_mul_ps(B[i * 3 + k], inverse[k * 3 + j]);
                low = _mm_add_pd(low, _mm_cvtps_pd(p));
                high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(p, p)));
            }
            _mm_store_ps(result[i * 3 + j], _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        }
    for (int h = 0; h < 4; ++h)
        for (int k = 0; k < 9; ++k)
            out[h][k] = passes & (1 << h) ? result[k][h] : float(k % 4 == 0);
}
