// Triple terms eight lanes at a time (AVX-512F, chosen at run time).

#include <immintrin.h>

#include "triple_terms_kernel.h"

namespace triple_terms {
namespace {

// Being in the unnamed namespace makes this Pack a type of its own, so the kernels instantiated on
// it stay private to this object. A shared name would let the linker merge them with those of
// another instruction set.
struct Pack {
    static constexpr int kLanes = 8;
    __m512d v;
    static Pack load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static Pack all(double x) { return {_mm512_set1_pd(x)}; }
    void store(double* p) const { _mm512_storeu_pd(p, v); }
};
// One bit per lane, lane 0 in the lowest bit, instead of a full-width vector.
struct Mask {
    __mmask8 m;
};

inline Pack operator+(Pack a, Pack b) { return {_mm512_add_pd(a.v, b.v)}; }
inline Pack operator-(Pack a, Pack b) { return {_mm512_sub_pd(a.v, b.v)}; }
inline Pack operator*(Pack a, Pack b) { return {_mm512_mul_pd(a.v, b.v)}; }
inline Pack operator/(Pack a, Pack b) { return {_mm512_div_pd(a.v, b.v)}; }
inline Pack sqrt(Pack a) { return {_mm512_sqrt_pd(a.v)}; }
inline Mask greater(Pack a, Pack b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask greaterEqual(Pack a, Pack b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ)}; }
inline Mask less(Pack a, Pack b) { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
// The xor is computed as int, hence the cast back to eight bits.
inline Mask differ(Mask a, Mask b) { return {static_cast<__mmask8>(a.m ^ b.m)}; }
// Takes the second operand where the bit is set, so b comes first.
inline Pack select(Mask m, Pack a, Pack b) { return {_mm512_mask_blend_pd(m.m, b.v, a.v)}; }
inline Pack throughSinglePrecision(Pack a) { return {_mm512_cvtps_pd(_mm512_cvtpd_ps(a.v))}; }

}  // namespace

// Runs only on a CPU with AVX-512F; availableTermKernels() tests for it before listing this
// function.
void cappedTermsAvx512(const double* rows, std::size_t rowLength, std::size_t first,
                       const double* C, double* out) {
    cappedTerms<Pack>(rows, rowLength, first, C, out);
}
void handedTermsAvx512(const double* rows, std::size_t rowLength, std::size_t first,
                       const double* C, double* out) {
    handedTerms<Pack>(rows, rowLength, first, C, out);
}

}  // namespace triple_terms
