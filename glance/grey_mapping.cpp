#include "grey_mapping.h"

#include <cmath>

#include "invariant.h"
#include "vector_extensions.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The short form of the rule: y = s * slope + intercept in float (one fused
// multiply-add), limited to 0 to 65535 and truncated. Used only for a window
// and level for which it gives the rule's value for every sample.
struct ShortForm {
    float slope = 0.0f;
    float intercept = 0.0f;

    uint16_t of(uint16_t sample) const {
        const float y = std::fma(static_cast<float>(sample), slope, intercept);
        return static_cast<uint16_t>(std::fmin(std::fmax(y, 0.0f), 65535.0f));
    }
};

ShortForm short_form(int window, int level) {
    const double scale = window == 0 ? 1.0 : static_cast<float>(1.0 / window);
    ShortForm form;
    form.slope = static_cast<float>(scale * 65535.0);
    form.intercept = static_cast<float>((0.5 - (32768.0 + level) * scale) * 65535.0);
    return form;
}

#if defined(__x86_64__)
bool has_avx2_fma() { return vector_extensions().avx2 && vector_extensions().fma; }

// Eight samples of the short form as 32-bit integers, negative ones left
// for the unsigned saturation of the packing to take to 0.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i short_form_of_eight(
    __m128i samples, __m256 slope, __m256 intercept) {
    const __m256 x = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(samples));
    const __m256 y = _mm256_fmadd_ps(x, slope, intercept);
    return _mm256_cvttps_epi32(_mm256_min_ps(y, _mm256_set1_ps(65535.0f)));
}

// The short form, 16 samples a step; the tail one by one.
__attribute__((target("avx2,fma"))) void apply_short_form(const ShortForm& form, const uint16_t* in,
                                                          uint16_t* out, size_t count) {
    const __m256 slope = _mm256_set1_ps(form.slope), intercept = _mm256_set1_ps(form.intercept);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        // packus works within 128-bit halves: put the halves back in order.
        const __m256i packed = _mm256_packus_epi32(short_form_of_eight(first, slope, intercept),
                                                   short_form_of_eight(second, slope, intercept));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; i < count; ++i) out[i] = form.of(in[i]);
}
#endif

}  // namespace

uint16_t mapped_grey(uint16_t sample, int window, int level) {
    const float scale = window == 0 ? 1.0f : static_cast<float>(1.0 / window);
    const int64_t offset = int64_t{sample} - 32768 - level;
    const float t = static_cast<float>(offset) * scale;
    const double d = (static_cast<double>(t) + 0.5) * 65535.0;
    if (!(d > 0.0)) return 0;
    if (d >= 65535.0) return 65535;
    return static_cast<uint16_t>(d);
}

void GreyMapping::setup(int newWindow, int newLevel) {
    if (!table.empty() && newWindow == window && newLevel == level) return;
    window = newWindow;
    level = newLevel;
    table.resize(65536);
    const ShortForm form = short_form(window, level);
    shortFormExact = true;
    for (uint32_t s = 0; s < 65536; ++s) {
        table[s] = mapped_grey(static_cast<uint16_t>(s), window, level);
        shortFormExact = shortFormExact && form.of(static_cast<uint16_t>(s)) == table[s];
    }
}

void GreyMapping::apply(const uint16_t* in, uint16_t* out, size_t count) const {
    INVARIANT(!table.empty());
#if defined(__x86_64__)
    static const bool vectors = has_avx2_fma();
    if (vectors && shortFormExact)
        return apply_short_form(short_form(window, level), in, out, count);
#endif
    const uint16_t* lookup = table.data();
    for (size_t i = 0; i < count; ++i) out[i] = lookup[in[i]];
}
