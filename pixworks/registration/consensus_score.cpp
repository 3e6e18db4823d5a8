#include "consensus_score.h"

#include <immintrin.h>

#include <cstring>

#include "filter_support.h"

namespace {

// Terms are summed this many at a time between the running checks.
constexpr size_t kCheckEvery = 32;

// Any two ways of summing k non-negative doubles lie within a factor
// (1 + g) / (1 - g) of each other, g = k u / (1 - k u), u = 2^-53; this
// margin covers that for k below 2^40, with the rounding of the product
// that applies it.
double relativeMargin(size_t count) { return (4.0 * double(count) + 4.0) * 0x1p-53; }

// The capped term of pair k as sequentialScoreBelow forms it.
inline double cappedTerm(const float* h, const Point2f& a, const Point2f& b, float radius2,
                         int64_t radius2Exact) {
    const float u = b.x, v = b.y;
    const float ex = a.x - (h[0] * u + h[1] * v + h[2]);
    const float ey = a.y - (h[3] * u + h[4] * v + h[5]);
    const float d2 = ey * ey + ex * ex;
    return d2 > radius2 ? double(radius2Exact) : double(d2);
}

// The quick sum of the terms, or its lower part reaching `refuseAt`
// (then true: the ordered sum reaches best).
bool plainSum(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
              int64_t radius2Exact, double refuseAt, double& total) {
    const float radius2 = static_cast<float>(radius2Exact);
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        for (int j = 0; j < 4; ++j) s[j] += cappedTerm(h, ta[k + j], tb[k + j], radius2, radius2Exact);
        if (k % kCheckEvery == 0 && (s[0] + s[1]) + (s[2] + s[3]) >= refuseAt) return true;
    }
    for (; k < count; ++k) s[0] += cappedTerm(h, ta[k], tb[k], radius2, radius2Exact);
    total = (s[0] + s[1]) + (s[2] + s[3]);
    return false;
}

[[gnu::target("avx2")]] inline double lanesTotal(__m256d low, __m256d high) {
    const __m256d s = _mm256_add_pd(low, high);
    const __m128d q = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    return _mm_cvtsd_f64(_mm_add_sd(q, _mm_unpackhi_pd(q, q)));
}

// Eight pairs at a time: the points' x and y split by one shuffle (the
// same lane order for both lists), each term formed as cappedTerm forms it
// (no fused operations), widened and added in two double vectors.
[[gnu::target("avx2")]] bool avx2Sum(const float* h, const Point2f* ta, const Point2f* tb,
                                     size_t count, int64_t radius2Exact, double refuseAt,
                                     double& total) {
    const __m256 h0 = _mm256_set1_ps(h[0]), h1 = _mm256_set1_ps(h[1]), h2 = _mm256_set1_ps(h[2]);
    const __m256 h3 = _mm256_set1_ps(h[3]), h4 = _mm256_set1_ps(h[4]), h5 = _mm256_set1_ps(h[5]);
    const __m256 r2 = _mm256_set1_ps(static_cast<float>(radius2Exact));
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    const float* a = reinterpret_cast<const float*>(ta);
    const float* b = reinterpret_cast<const float*>(tb);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 a0 = _mm256_loadu_ps(a + 2 * k), a1 = _mm256_loadu_ps(a + 2 * k + 8);
        const __m256 b0 = _mm256_loadu_ps(b + 2 * k), b1 = _mm256_loadu_ps(b + 2 * k + 8);
        const __m256 ax = _mm256_shuffle_ps(a0, a1, 0x88), ay = _mm256_shuffle_ps(a0, a1, 0xDD);
        const __m256 u = _mm256_shuffle_ps(b0, b1, 0x88), v = _mm256_shuffle_ps(b0, b1, 0xDD);
        const __m256 ex = _mm256_sub_ps(
            ax, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h0, u), _mm256_mul_ps(h1, v)), h2));
        const __m256 ey = _mm256_sub_ps(
            ay, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(h3, u), _mm256_mul_ps(h4, v)), h5));
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(ey, ey), _mm256_mul_ps(ex, ex));
        const __m256 term = _mm256_blendv_ps(d2, r2, _mm256_cmp_ps(d2, r2, _CMP_GT_OQ));
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(term)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(term, 1)));
        if (k % kCheckEvery == 0 && lanesTotal(low, high) >= refuseAt) return true;
    }
    double rest = 0.0;
    const float radius2 = static_cast<float>(radius2Exact);
    for (; k < count; ++k) rest += cappedTerm(h, ta[k], tb[k], radius2, radius2Exact);
    total = lanesTotal(low, high) + rest;
    return false;
}

// kScoreLanes floats, 32-bit integers or doubles, one hypothesis per lane.
typedef float ScoreLanes __attribute__((vector_size(kScoreLanes * sizeof(float))));
typedef int32_t ScoreBits __attribute__((vector_size(kScoreLanes * sizeof(int32_t))));
static_assert(kScoreLanes == 8, "lanes split into two halves of four");
// Half the lanes in double (a vector wider than the processor's would go
// through memory).
typedef double ScoreSums __attribute__((vector_size(kScoreLanes / 2 * sizeof(double))));

// Terms summed side by side before the survivors go one by one; the lanes
// are checked after 1, 2, 4 and 8 of them.
constexpr size_t kFirstTerms = 8;

// The terms of cappedTerm lane by lane (the cap a float: radius2Exact at
// most 2^24), added in list order in double from 0.
[[gnu::always_inline]] inline unsigned openLanes(const float (*h)[kScoreLanes], const Point2f* ta,
                                                 const Point2f* tb, size_t count,
                                                 int64_t radius2Exact, float best,
                                                 unsigned lanes) {
    ScoreLanes e[6];
    for (int k = 0; k < 6; ++k) std::memcpy(&e[k], h[k], sizeof e[k]);
    const ScoreLanes zero = {};
    const ScoreLanes radius2 = zero + static_cast<float>(radius2Exact);
    const double limit = double(best);
    const size_t first = count < kFirstTerms ? count : kFirstTerms;
    ScoreSums low = {}, high = {};
    unsigned open = limit > 0.0 ? lanes : 0u;
    for (size_t k = 0; k < first && open != 0; ++k) {
        const ScoreLanes u = zero + tb[k].x, v = zero + tb[k].y;
        const ScoreLanes ex = (zero + ta[k].x) - (e[0] * u + e[1] * v + e[2]);
        const ScoreLanes ey = (zero + ta[k].y) - (e[3] * u + e[4] * v + e[5]);
        const ScoreLanes d2 = ey * ey + ex * ex;
        const ScoreBits capped = d2 > radius2;
        const ScoreBits term = (capped & (ScoreBits)radius2) | (~capped & (ScoreBits)d2);
        const ScoreLanes value = (ScoreLanes)term;
        low += __builtin_convertvector(__builtin_shufflevector(value, value, 0, 1, 2, 3), ScoreSums);
        high += __builtin_convertvector(__builtin_shufflevector(value, value, 4, 5, 6, 7), ScoreSums);
        if ((k & (k + 1)) == 0) {  // after 1, 2, 4, 8 terms
            unsigned below = 0;
            for (int lane = 0; lane < kScoreLanes / 2; ++lane)
                below |= unsigned(low[lane] < limit) << lane |
                         unsigned(high[lane] < limit) << (lane + kScoreLanes / 2);
            open &= below;
        }
    }
    return open;
}

FILTER_AVX2_DISPATCH_RETURNING(unsigned, openLanesOfProcessor,
                               (const float (*h)[kScoreLanes], const Point2f* ta,
                                const Point2f* tb, size_t count, int64_t radius2Exact, float best,
                                unsigned lanes),
                               (h, ta, tb, count, radius2Exact, best, lanes), openLanes)

}  // namespace

bool sequentialScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                          int64_t radius2Exact, float best, double& sum) {
    const float radius2 = static_cast<float>(radius2Exact);
    sum = 0.0;
    for (size_t k = 0; k < count; ++k) {
        if (!(double(best) > sum)) return false;
        sum += cappedTerm(h, ta[k], tb[k], radius2, radius2Exact);
    }
    return double(best) > sum;
}

bool boundedScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                       int64_t radius2Exact, float best, double& sum, ScoreSumKernel kernel) {
    // Capped terms widened from float only while the cap is a float too.
    if (radius2Exact < 0 || radius2Exact > (int64_t{1} << 24))
        return sequentialScoreBelow(h, ta, tb, count, radius2Exact, best, sum);
    const double margin = relativeMargin(count);
    // A quick sum s refuses when s (1 - margin) >= best: the ordered sum is
    // at least that.
    const double refuseAt = double(best) / (1.0 - margin) * (1.0 + 0x1p-52);
    double total = 0.0;
    const bool refused = kernel == ScoreSumKernel::Avx2
                             ? avx2Sum(h, ta, tb, count, radius2Exact, refuseAt, total)
                             : plainSum(h, ta, tb, count, radius2Exact, refuseAt, total);
    if (refused || total >= refuseAt) return false;
    if (total * (1.0 + margin) * (1.0 + 0x1p-52) < double(best)) {
        // Wholly below: the ordered sum is below best too, and is the result.
        sum = 0.0;
        const float radius2 = static_cast<float>(radius2Exact);
        for (size_t k = 0; k < count; ++k) sum += cappedTerm(h, ta[k], tb[k], radius2, radius2Exact);
        return true;
    }
    return sequentialScoreBelow(h, ta, tb, count, radius2Exact, best, sum);
}

bool consensusScoreBelow(const float* h, const Point2f* ta, const Point2f* tb, size_t count,
                         int64_t radius2Exact, float best, double& sum) {
    return boundedScoreBelow(h, ta, tb, count, radius2Exact, best, sum,
                             cpu_has_avx2() ? ScoreSumKernel::Avx2 : ScoreSumKernel::Plain);
}

unsigned lanesOpenAfterFirstTerms(const float (*h)[kScoreLanes], const Point2f* ta,
                                  const Point2f* tb, size_t count, int64_t radius2Exact,
                                  float best, unsigned lanes) {
    // Terms capped at a value that is no float are left to the single scores.
    if (radius2Exact < 0 || radius2Exact > (int64_t{1} << 24)) return lanes;
    return openLanesOfProcessor(h, ta, tb, count, radius2Exact, best, lanes);
}
