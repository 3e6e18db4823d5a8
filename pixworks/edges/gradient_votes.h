#pragma once

#include <immintrin.h>

#include <cmath>

#include "fast_atan2.h"

// What a pixel's gradient (gx, gy) adds to a corner's 7-bin orientation
// histogram: with m the float magnitude, a = fastAtan2(gy, gx) and
// t = (a + pi) 7 / (2 pi) formed in double and rounded to float, bin b is t
// truncated and f = t - b; the lower bin gets (1 - f) m (in double), bin
// b + 1 gets f m (in float).
struct GradientVote {
    double lowWeight;
    float highWeight;
    int bin;
};

namespace gradient_votes {
constexpr double kPi = 3.141592653589793;
constexpr double kBinsPerRadian = 1.1140846016432675;  // 7 / (2 pi)
}  // namespace gradient_votes

inline GradientVote gradientVote(float gx, float gy) {
    using namespace gradient_votes;
    const float m = std::sqrt(gx * gx + gy * gy);
    const float a = fastAtan2(gy, gx);
    const float t = static_cast<float>((a + kPi) * kBinsPerRadian);
    const int b = static_cast<int>(t);
    const float f = t - static_cast<float>(b);
    return GradientVote{(1.0 - f) * m, f * m, b};
}

// gradientVote of four pixels gx[k], gy[k] into the arrays at k, bit for bit
// the same values.
inline void gradientVotes4(const float* gx, const float* gy, double* lowWeight, float* highWeight,
                           int* bin) {
    using namespace gradient_votes;
    const __m128 x = _mm_loadu_ps(gx);
    const __m128 y = _mm_loadu_ps(gy);
    const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
    // fastAtan2(y, x), both of its branches, the one it takes chosen per
    // lane; the quotient of each lane's own branch, so one division.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 negative = _mm_cmplt_ps(y, _mm_setzero_ps());
    const __m128 s = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(-1.0f)), _mm_andnot_ps(negative, one));
    const __m128 a = _mm_add_ps(_mm_mul_ps(y, s), _mm_set1_ps(1e-10f));
    const __m128 quarter = _mm_set1_ps(0.7853982f);
    const __m128 takesRight = _mm_cmpge_ps(x, _mm_setzero_ps());
    const __m128 sum = _mm_add_ps(a, x);
    const __m128 numerator =
        _mm_or_ps(_mm_and_ps(takesRight, _mm_sub_ps(x, a)), _mm_andnot_ps(takesRight, sum));
    const __m128 denominator =
        _mm_or_ps(_mm_and_ps(takesRight, sum), _mm_andnot_ps(takesRight, _mm_sub_ps(a, x)));
    const __m128 q = _mm_div_ps(numerator, denominator);
    const __m128 right = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, q), quarter), s);
    const __m128 left =
        _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(2.3561945f), _mm_mul_ps(q, quarter)), s);
    const __m128 angle = _mm_or_ps(_mm_and_ps(takesRight, right), _mm_andnot_ps(takesRight, left));
    // t in double, two lanes at a time.
    const __m128d pi = _mm_set1_pd(kPi), perRadian = _mm_set1_pd(kBinsPerRadian);
    const __m128d tLow = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(angle), pi), perRadian);
    const __m128d tHigh =
        _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(angle, angle)), pi), perRadian);
    const __m128 t = _mm_movelh_ps(_mm_cvtpd_ps(tLow), _mm_cvtpd_ps(tHigh));
    const __m128i b = _mm_cvttps_epi32(t);
    const __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bin), b);
    _mm_storeu_ps(highWeight, _mm_mul_ps(f, m));
    const __m128d unit = _mm_set1_pd(1.0);
    _mm_storeu_pd(lowWeight,
                  _mm_mul_pd(_mm_sub_pd(unit, _mm_cvtps_pd(f)), _mm_cvtps_pd(m)));
    _mm_storeu_pd(lowWeight + 2, _mm_mul_pd(_mm_sub_pd(unit, _mm_cvtps_pd(_mm_movehl_ps(f, f))),
                                            _mm_cvtps_pd(_mm_movehl_ps(m, m))));
}

// gradientVotes4 of eight pixels with AVX2, bit for bit the same values.
[[gnu::target("avx2")]] inline void gradientVotes8(const float* gx, const float* gy,
                                                   double* lowWeight, float* highWeight, int* bin) {
    using namespace gradient_votes;
    const __m256 x = _mm256_loadu_ps(gx);
    const __m256 y = _mm256_loadu_ps(gy);
    const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)));
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 negative = _mm256_cmp_ps(y, zero, _CMP_LT_OS);
    const __m256 s = _mm256_or_ps(_mm256_and_ps(negative, _mm256_set1_ps(-1.0f)),
                                  _mm256_andnot_ps(negative, one));
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(y, s), _mm256_set1_ps(1e-10f));
    const __m256 quarter = _mm256_set1_ps(0.7853982f);
    const __m256 takesRight = _mm256_cmp_ps(x, zero, _CMP_GE_OS);
    const __m256 sum = _mm256_add_ps(a, x);
    const __m256 numerator = _mm256_or_ps(_mm256_and_ps(takesRight, _mm256_sub_ps(x, a)),
                                          _mm256_andnot_ps(takesRight, sum));
    const __m256 denominator = _mm256_or_ps(_mm256_and_ps(takesRight, sum),
                                            _mm256_andnot_ps(takesRight, _mm256_sub_ps(a, x)));
    const __m256 q = _mm256_div_ps(numerator, denominator);
    const __m256 right = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, q), quarter), s);
    const __m256 left =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(2.3561945f), _mm256_mul_ps(q, quarter)), s);
    const __m256 angle =
        _mm256_or_ps(_mm256_and_ps(takesRight, right), _mm256_andnot_ps(takesRight, left));
    // t in double, four lanes at a time.
    const __m256d pi = _mm256_set1_pd(kPi), perRadian = _mm256_set1_pd(kBinsPerRadian);
    const __m256d tLow =
        _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(angle)), pi), perRadian);
    const __m256d tHigh = _mm256_mul_pd(
        _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(angle, 1)), pi), perRadian);
    const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(tHigh), _mm256_cvtpd_ps(tLow));
    const __m256i b = _mm256_cvttps_epi32(t);
    const __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bin), b);
    _mm256_storeu_ps(highWeight, _mm256_mul_ps(f, m));
    const __m256d unit = _mm256_set1_pd(1.0);
    _mm256_storeu_pd(lowWeight,
                     _mm256_mul_pd(_mm256_sub_pd(unit, _mm256_cvtps_pd(_mm256_castps256_ps128(f))),
                                   _mm256_cvtps_pd(_mm256_castps256_ps128(m))));
    _mm256_storeu_pd(
        lowWeight + 4,
        _mm256_mul_pd(_mm256_sub_pd(unit, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1))),
                      _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1))));
}
