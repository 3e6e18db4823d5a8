// Triple terms two lanes at a time (SSE2, always present on x86-64).

#include <emmintrin.h>

#include "triple_terms_kernel.h"

namespace triple_terms {
namespace {

// Two lanes make the kernel loop run four times per block, at l = 0, 2, 4 and 6.
struct Pack {
    static constexpr int kLanes = 2;
    __m128d v;
    static Pack load(const double* p) { return {_mm_loadu_pd(p)}; }
    static Pack all(double x) { return {_mm_set1_pd(x)}; }
    void store(double* p) const { _mm_storeu_pd(p, v); }
};
struct Mask {
    __m128d m;
};

inline Pack operator+(Pack a, Pack b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pack operator-(Pack a, Pack b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pack operator*(Pack a, Pack b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pack operator/(Pack a, Pack b) { return {_mm_div_pd(a.v, b.v)}; }
inline Pack sqrt(Pack a) { return {_mm_sqrt_pd(a.v)}; }
// These comparisons are false when either lane is NaN, matching the ordered predicates that the
// wider packs name explicitly.
inline Mask greater(Pack a, Pack b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Mask greaterEqual(Pack a, Pack b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline Mask less(Pack a, Pack b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Mask differ(Mask a, Mask b) { return {_mm_xor_pd(a.m, b.m)}; }
// SSE2 has no blend instruction, so a is kept under the mask and b under its complement. This
// works because a mask lane is all ones or all zeros; a partly set lane would mix the bits of both
// values.
inline Pack select(Mask m, Pack a, Pack b) {
    return {_mm_or_pd(_mm_and_pd(m.m, a.v), _mm_andnot_pd(m.m, b.v))};
}
// The two floats sit in the low half of the register, which is where the widening reads them.
inline Pack throughSinglePrecision(Pack a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }

}  // namespace

void cappedTermsSse2(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                     double* out) {
    cappedTerms<Pack>(rows, rowLength, first, C, out);
}
void handedTermsSse2(const double* rows, std::size_t rowLength, std::size_t first, const double* C,
                     double* out) {
    handedTerms<Pack>(rows, rowLength, first, C, out);
}

}  // namespace triple_terms
