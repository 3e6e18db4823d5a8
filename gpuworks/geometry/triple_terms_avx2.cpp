// Triple terms four lanes at a time (AVX2, chosen at run time).

#include <immintrin.h>

#include "triple_terms_kernel.h"

namespace triple_terms {
namespace {

// Four lanes make the kernel loop run twice per block, at l = 0 and l = 4.
struct Pack {
    static constexpr int kLanes = 4;
    __m256d v;
    // Unaligned access, because the table is a std::vector of doubles and promises no 32-byte
    // alignment.
    static Pack load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static Pack all(double x) { return {_mm256_set1_pd(x)}; }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
};
// Each lane is all ones or all zeros, as the comparisons write it.
struct Mask {
    __m256d m;
};

inline Pack operator+(Pack a, Pack b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Pack operator-(Pack a, Pack b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Pack operator*(Pack a, Pack b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Pack operator/(Pack a, Pack b) { return {_mm256_div_pd(a.v, b.v)}; }
inline Pack sqrt(Pack a) { return {_mm256_sqrt_pd(a.v)}; }
// Ordered comparisons are false on NaN. The capped kernel relies on this: a NaN defect fails e >=
// 0 and is replaced by zero.
inline Mask greater(Pack a, Pack b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask greaterEqual(Pack a, Pack b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask less(Pack a, Pack b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask differ(Mask a, Mask b) { return {_mm256_xor_pd(a.m, b.m)}; }
// blendv takes its second operand where the mask's sign bit is set, so b is passed first.
inline Pack select(Mask m, Pack a, Pack b) { return {_mm256_blendv_pd(b.v, a.v, m.m)}; }
// Narrows to four floats and widens again, dropping the bits beyond single precision.
inline Pack throughSinglePrecision(Pack a) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))}; }

}  // namespace

void cappedTermsAvx2(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                     double* out) {
    cappedTerms<Pack>(rows, rowLength, first, C, out);
}
void handedTermsAvx2(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                     double* out) {
    handedTerms<Pack>(rows, rowLength, first, C, out);
}

}  // namespace triple_terms
