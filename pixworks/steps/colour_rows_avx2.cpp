// The AVX2 paths of the YUYV16 <-> RGB rows (colour_rows.h), 16 pixels a
// step in the integers of video_range.h; the rest of a row goes to the
// portable path. Only called on a CPU with AVX2.
#include <immintrin.h>

#include <array>

#include "colour_rows.h"
#include "video_range.h"

namespace {

using namespace video_range;

// pshufb masks taking one 128-bit lane of 8 pixels, R0..R7 G0..G7 in one
// register and B0..B7 in another, to RGB bytes: output bytes 0..15 (`head`)
// and 16..23 (`tail`, in the low half). -128 clears a byte.
struct RgbInterleave {
    std::array<int8_t, 16> headRedGreen, headBlue, tailRedGreen, tailBlue;
    constexpr RgbInterleave() : headRedGreen(), headBlue(), tailRedGreen(), tailBlue() {
        for (int k = 0; k < 24; ++k) {
            const int pixel = k / 3;
            const int channel = k % 3;
            const int8_t redGreen = channel == 2 ? -128 : static_cast<int8_t>(channel * 8 + pixel);
            const int8_t blue = channel == 2 ? static_cast<int8_t>(pixel) : -128;
            if (k < 16) {
                headRedGreen[k] = redGreen;
                headBlue[k] = blue;
            } else {
                tailRedGreen[k - 16] = redGreen;
                tailBlue[k - 16] = blue;
            }
        }
        for (int k = 8; k < 16; ++k) tailRedGreen[k] = tailBlue[k] = -128;
    }
};
constexpr RgbInterleave kInterleave;

__attribute__((target("avx2"))) __m256i lane_mask(const std::array<int8_t, 16>& bytes) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    return _mm256_broadcastsi128_si256(lane);
}

// Words (first, second) in every 32-bit element, the weights of madd.
__attribute__((target("avx2"))) __m256i pair_weights(int32_t first, int32_t second) {
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(second) << 16) |
                                                  (static_cast<uint32_t>(first) & 0xffff)));
}

// floor(X / 1000) limited to 0..255 for the even and the odd pixels of 8
// pairs, as 16 words in pixel order.
__attribute__((target("avx2"))) __m256i channel_words(__m256i even, __m256i odd) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top = _mm256_set1_epi32(kTopX);
    even = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(even, zero), top), 3);
    odd = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(odd, zero), top), 3);
    // Pixels 0..3 8..11 and 4..7 12..15; the in-lane pack puts them in order.
    const __m256i words =
        _mm256_packus_epi32(_mm256_unpacklo_epi32(even, odd), _mm256_unpackhi_epi32(even, odd));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(words, _mm256_set1_epi16(kDiv125)),
                             kDiv125Shift - 16);
}

}  // namespace

__attribute__((target("avx2"))) void yuyv_row_to_rgb_avx2(const uint8_t* yuyv, uint8_t* rgb,
                                                          int width) {
    const __m256i lumaEven = pair_weights(kLuma, 0);
    const __m256i lumaOdd = pair_weights(0, kLuma);
    const __m256i red = pair_weights(0, kRedV);
    const __m256i green = pair_weights(kGreenU, kGreenV);
    const __m256i blue = pair_weights(kBlueU, 0);
    const __m256i lowBytes = _mm256_set1_epi16(0xff);
    const __m256i headRedGreen = lane_mask(kInterleave.headRedGreen);
    const __m256i headBlue = lane_mask(kInterleave.headBlue);
    const __m256i tailRedGreen = lane_mask(kInterleave.tailRedGreen);
    const __m256i tailBlue = lane_mask(kInterleave.tailBlue);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuyv + 2 * x));
        // Words: Y - 16 of every pixel; U - 128 and V - 128 of every pair.
        const __m256i y = _mm256_sub_epi16(_mm256_and_si256(in, lowBytes), _mm256_set1_epi16(16));
        const __m256i uv = _mm256_sub_epi16(_mm256_srli_epi16(in, 8), _mm256_set1_epi16(128));
        const __m256i yEven = _mm256_madd_epi16(y, lumaEven);
        const __m256i yOdd = _mm256_madd_epi16(y, lumaOdd);
        const __m256i r = _mm256_madd_epi16(uv, red);
        const __m256i g = _mm256_madd_epi16(uv, green);
        const __m256i b = _mm256_madd_epi16(uv, blue);
        const __m256i redWords =
            channel_words(_mm256_add_epi32(yEven, r), _mm256_add_epi32(yOdd, r));
        const __m256i greenWords =
            channel_words(_mm256_add_epi32(yEven, g), _mm256_add_epi32(yOdd, g));
        const __m256i blueWords =
            channel_words(_mm256_add_epi32(yEven, b), _mm256_add_epi32(yOdd, b));
        // Per lane of 8 pixels: R0..R7 G0..G7, and B0..B7.
        const __m256i redGreen = _mm256_packus_epi16(redWords, greenWords);
        const __m256i blues = _mm256_packus_epi16(blueWords, blueWords);
        const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(redGreen, headRedGreen),
                                             _mm256_shuffle_epi8(blues, headBlue));
        const __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(redGreen, tailRedGreen),
                                             _mm256_shuffle_epi8(blues, tailBlue));
        uint8_t* d = rgb + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(head));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_castsi256_si128(tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm256_extracti128_si256(head, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 40), _mm256_extracti128_si256(tail, 1));
    }
    yuyv_row_to_rgb_portable(yuyv + 2 * x, rgb + 3 * x, width - x);
}

namespace {

// pshufb masks taking pixels 0..3 of a lane's 16 RGB bytes to words: (R, G)
// and (B, 0) per 32-bit element.
constexpr std::array<int8_t, 16> kRedGreenWords{0, -128, 1, -128, 3, -128, 4,  -128,
                                                6, -128, 7, -128, 9, -128, 10, -128};
constexpr std::array<int8_t, 16> kBlueWords{2, -128, -128, -128, 5,  -128, -128, -128,
                                            8, -128, -128, -128, 11, -128, -128, -128};

// Per element c_r R + c_g G + c_b B, from (R, G) and (B, 0) words, for
// weights alternating between even and odd pixels.
__attribute__((target("avx2"))) __m256i weighted(__m256i redGreen, __m256i blue,
                                                 const Weights& even, const Weights& odd) {
    const __m256i rgEven = pair_weights(even.red, even.green);
    const __m256i rgOdd = pair_weights(odd.red, odd.green);
    const __m256i rgWeights = _mm256_blend_epi32(rgEven, rgOdd, 0xaa);
    const __m256i bWeights =
        _mm256_blend_epi32(pair_weights(even.blue, 0), pair_weights(odd.blue, 0), 0xaa);
    return _mm256_add_epi32(_mm256_madd_epi16(redGreen, rgWeights),
                            _mm256_madd_epi16(blue, bWeights));
}

// Y | C << 8 of 8 pixels, 4 per lane, from the lanes' 16 RGB bytes each.
__attribute__((target("avx2"))) __m256i yuyv_elements(__m256i bytes) {
    const __m256i redGreen = _mm256_shuffle_epi8(bytes, lane_mask(kRedGreenWords));
    const __m256i blue = _mm256_shuffle_epi8(bytes, lane_mask(kBlueWords));
    const __m256i luma = _mm256_srai_epi32(
        _mm256_add_epi32(weighted(redGreen, blue, kY, kY), _mm256_set1_epi32(kY.offset)), 12);
    const __m256i chromaOffset = _mm256_set1_epi32(kU.offset);
    const __m256i chroma =
        _mm256_srai_epi32(_mm256_add_epi32(weighted(redGreen, blue, kU, kV), chromaOffset), 12);
    return _mm256_or_si256(luma, _mm256_slli_epi32(chroma, 8));
}

__attribute__((target("avx2"))) __m256i load_lanes(const uint8_t* low, const uint8_t* high) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace

// Each lane loads 16 bytes from a pixel that is a multiple of 4 and uses the
// first 12: the last step stops 2 pixels short of the row's end so that no
// load passes it.
__attribute__((target("avx2"))) void rgb_row_to_yuyv_avx2(const uint8_t* rgb, uint8_t* yuyv,
                                                          int width) {
    int x = 0;
    for (; x + 18 <= width; x += 16) {
        const uint8_t* s = rgb + 3 * x;
        const __m256i first = yuyv_elements(load_lanes(s, s + 12));
        const __m256i second = yuyv_elements(load_lanes(s + 24, s + 36));
        // Pixels 0..3 8..11 | 4..7 12..15 after the in-lane pack.
        const __m256i packed = _mm256_packus_epi32(first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yuyv + 2 * x),
                            _mm256_permute4x64_epi64(packed, 0xd8));
    }
    rgb_row_to_yuyv_portable(rgb + 3 * x, yuyv + 2 * x, width - x);
}
