#include "yuyv_rgba.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint8_t clamped(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The two pixels (one at the end of an odd row) of one group.
inline void convert_group(const uint8_t* group, uint8_t* out, int pixels, int V) {
    const int u = group[1] - 128;
    const int v = V - 128;
    const int e = (3 * v) >> 1;
    const int g = (3 * u + 6 * v) >> 3;
    const int h = (129 * u) >> 6;
    for (int i = 0; i < pixels; ++i) {
        const int y = group[2 * i];
        out[4 * i + 0] = clamped(y + e);
        out[4 * i + 1] = clamped(y - g);
        out[4 * i + 2] = clamped(y + h);
        out[4 * i + 3] = 0;
    }
}

#if defined(__SSE2__)
// Eight groups (16 pixels): 32 source bytes, 64 destination bytes. The
// arithmetic is the scalar rule's in 16-bit lanes (every intermediate fits),
// and packing with unsigned saturation is its clamp.
inline void convert_eight_groups(const uint8_t* in, uint8_t* out) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    // Each 32-bit lane holds one group: Y0 | U << 8 | Y1 << 16 | V << 24.
    auto field = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), low),
                               _mm_and_si128(_mm_srli_epi32(b, shift), low));
    };
    const __m128i y0 = field(0), y1 = field(16);
    const __m128i offset = _mm_set1_epi16(128);
    const __m128i u = _mm_sub_epi16(field(8), offset);
    const __m128i v = _mm_sub_epi16(field(24), offset);
    const __m128i e = _mm_srai_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(3)), 1);
    const __m128i g = _mm_srai_epi16(
        _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(3)), _mm_mullo_epi16(v, _mm_set1_epi16(6))),
        3);
    const __m128i h = _mm_srai_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(129)), 6);
    // Channel bytes of the 16 pixels in order: the first and second pixel of
    // each group side by side.
    auto channel = [](const __m128i& first, const __m128i& second) {
        return _mm_packus_epi16(_mm_unpacklo_epi16(first, second),
                                _mm_unpackhi_epi16(first, second));
    };
    const __m128i r = channel(_mm_add_epi16(y0, e), _mm_add_epi16(y1, e));
    const __m128i gr = channel(_mm_sub_epi16(y0, g), _mm_sub_epi16(y1, g));
    const __m128i bl = channel(_mm_add_epi16(y0, h), _mm_add_epi16(y1, h));
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLow = _mm_unpacklo_epi8(r, gr), rgHigh = _mm_unpackhi_epi8(r, gr);
    const __m128i baLow = _mm_unpacklo_epi8(bl, zero), baHigh = _mm_unpackhi_epi8(bl, zero);
    __m128i* to = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(to + 0, _mm_unpacklo_epi16(rgLow, baLow));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(rgLow, baLow));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
}
#endif

}  // namespace

void yuyvToRgba(const uint8_t* src, uint8_t* dst, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = src + static_cast<int64_t>(row) * 2 * width;
        uint8_t* out = dst + static_cast<int64_t>(row) * 4 * width;
        int p = 0;
#if defined(__SSE2__)
        for (; p + 8 <= pairs; p += 8) convert_eight_groups(in + 4 * p, out + 8 * p);
#endif
        for (; p < pairs; ++p) convert_group(in + 4 * p, out + 8 * p, 2, in[4 * p + 3]);
        if (width % 2 != 0) convert_group(in + 4 * pairs, out + 8 * pairs, 1, 128);
    }
}
