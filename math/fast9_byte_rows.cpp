/*
 * Narrows 16-bit rows to bytes for a scan moving down the image: prepare converts the rows not yet
 * in the ring, then points around_ at the seven rows centred on y.
 */
#include "fast9_byte_rows.h"

#include <emmintrin.h>

#include <new>

namespace {

// Writes the row's samples as bytes; false when one lies outside 0 .. 255
// (its byte is then unspecified).
bool rowToBytes(const int16_t* row, int32_t width, uint8_t* bytes) {
    const __m128i highBits = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    __m128i outside = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 8));
        // A sample in 0 .. 255 has a zero high byte, while 256 (0x0100) and -1 (0xFFFF) leave bits
        // here, so one test after the loop covers all full vectors.
        outside = _mm_or_si128(outside, _mm_and_si128(_mm_or_si128(a, b), highBits));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + x), _mm_packus_epi16(a, b));
    }
    bool inside = _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF;
    for (; x < width; ++x) {
        inside = inside && row[x] >= 0 && row[x] <= 255;
        bytes[x] = static_cast<uint8_t>(row[x]);
    }
    return inside;
}

}  // namespace

// The ring is null when allocation fails, and prepare writes through it unchecked, so allocated()
// must be true first.
FastByteRows::FastByteRows(const int16_t* image, int32_t width, int32_t stride)
    : image_(image),
      width_(width),
      stride_(stride),
      ring_(new (std::nothrow) uint8_t[size_t(kRingRows) * size_t(width)]) {}

bool FastByteRows::prepare(int32_t y) {
    // y = 3 converts rows 0 .. 6; y = 5 adds row 8 in slot 0, over row 0, which window 2 .. 8 no
    // longer needs.
    for (; converted_ <= y + 3; ++converted_)
        if (!rowToBytes(image_ + int64_t(converted_) * stride_, width_, ringRow(converted_)))
            return false;
    for (int32_t dy = -3; dy <= 3; ++dy) around_[3 + dy] = ringRow(y + dy);
    return true;
}
