#include "fast9.h"

#include <algorithm>
#include <cstdlib>

#include <emmintrin.h>

#include "fast9_circle.h"
#include "fast9_map_row.h"
#include "fast9_scan.h"
#include "fast9_score.h"
#include "vector_extensions.h"

namespace {

constexpr int32_t kInitialCapacity = 512;

// True when the 16-bit circle mask has 9 cyclically consecutive bits set.
bool hasRunOfNine(uint32_t mask) {
    const uint32_t x = mask | (mask << 16);
    uint32_t run = x & (x >> 1);
    run &= run >> 2;
    run &= run >> 4;
    run &= x >> 8;
    return (run & 0xFFFFu) != 0;
}

}  // namespace

void fastCircleOffsets(int32_t* offsets, int32_t stride) {
    for (int k = 0; k < 16; ++k) offsets[k] = kFastCircle[k][1] * stride + kFastCircle[k][0];
}

bool fastIsCorner(const int16_t* centre, const int32_t* offsets, int32_t threshold) {
    const int32_t t = fastEffectiveThreshold(threshold);
    const int32_t upper = centre[0] + t;
    const int32_t lower = centre[0] - t;
    uint32_t brighter = 0, darker = 0;
    for (int k = 0; k < 16; ++k) {
        const int32_t v = centre[offsets[k]];
        brighter |= uint32_t(v > upper) << k;
        darker |= uint32_t(v < lower) << k;
    }
    return hasRunOfNine(brighter) || hasRunOfNine(darker);
}

namespace {

// The 16 circle samples as a cycle in two vectors: starts 0-7 and 8-15.
struct Ring {
    __m128i low, high;
};

// Lane s holds what lane s + K of the cycle held.
template <int K>
Ring rotate(Ring r) {
    return Ring{_mm_or_si128(_mm_srli_si128(r.low, 2 * K), _mm_slli_si128(r.high, 16 - 2 * K)),
                _mm_or_si128(_mm_srli_si128(r.high, 2 * K), _mm_slli_si128(r.low, 16 - 2 * K))};
}

template <__m128i (*Op)(__m128i, __m128i)>
Ring combine(Ring a, Ring b) {
    return Ring{Op(a.low, b.low), Op(a.high, b.high)};
}

// Lane s: the smallest (Op = min) or largest (Op = max) of the 9 samples
// from start s, by doubling windows 1, 2, 4, 8 and then one more sample.
template <__m128i (*Op)(__m128i, __m128i)>
Ring windowsOfNine(Ring samples) {
    Ring w = combine<Op>(samples, rotate<1>(samples));
    w = combine<Op>(w, rotate<2>(w));
    w = combine<Op>(w, rotate<4>(w));
    return combine<Op>(w, Ring{samples.high, samples.low});
}

template <__m128i (*Op)(__m128i, __m128i)>
int32_t reduce(Ring r) {
    __m128i v = Op(r.low, r.high);
    v = Op(v, _mm_srli_si128(v, 8));
    v = Op(v, _mm_srli_si128(v, 4));
    v = Op(v, _mm_srli_si128(v, 2));
    return int16_t(_mm_cvtsi128_si32(v));
}

__m128i min16(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
__m128i max16(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }

}  // namespace

// The pixel passes at t exactly when some run of 9 has all contrasts above
// t, so the largest passing t is the best run's smallest contrast minus 1;
// clamping it gives what a bisection over [threshold, 255) finds.
int32_t fastCornerScore(const int16_t* centre, const int32_t* offsets, int32_t threshold) {
    if (threshold >= 255) return 255;
    threshold = std::max(threshold, 0);
    auto at = [&](int k) { return centre[offsets[k]]; };
    const Ring samples{_mm_setr_epi16(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)),
                       _mm_setr_epi16(at(8), at(9), at(10), at(11), at(12), at(13), at(14), at(15))};
    const int32_t brightest = reduce<max16>(windowsOfNine<min16>(samples));
    const int32_t darkest = reduce<min16>(windowsOfNine<max16>(samples));
    const int32_t c = centre[0];
    const int32_t best = std::max(brightest - c, c - darkest) - 1;
    return std::min(std::max(best, threshold), 254);
}

FastCorner* fastDetect(const int16_t* image, int32_t width, int32_t height, int32_t stride,
                       int32_t threshold, int32_t* count) {
    *count = 0;
    int32_t capacity = kInitialCapacity;
    FastCorner* corners = static_cast<FastCorner*>(std::malloc(capacity * sizeof(FastCorner)));
    if (!corners) return nullptr;
    int32_t n = 0;
    bool outOfMemory = false;
    fastScan(image, width, height, stride, threshold, [&](int32_t x, int32_t y, const int16_t*) {
        if (outOfMemory) return;
        if (n == capacity) {
            void* grown = std::realloc(corners, 2 * size_t(capacity) * sizeof(FastCorner));
            if (!grown) {
                outOfMemory = true;
                return;
            }
            corners = static_cast<FastCorner*>(grown);
            capacity *= 2;
        }
        corners[n++] = FastCorner{x, y};
    });
    if (outOfMemory) {
        std::free(corners);
        return nullptr;
    }
    *count = n;
    return corners;
}

int32_t* fastScoreList(const int16_t* image, int32_t stride, const FastCorner* corners,
                       int32_t count, int32_t threshold) {
    const size_t n = count > 0 ? size_t(count) : 0;
    int32_t* scores = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    if (!scores) return nullptr;
    int32_t offsets[16];
    fastCircleOffsets(offsets, stride);
    for (size_t i = 0; i < n; ++i) {
        const int64_t at = int64_t(corners[i].y) * stride + corners[i].x;
        scores[i] = fastCornerScore(image + at, offsets, threshold);
    }
    return scores;
}

namespace {

// Calls onScore(x, y, score) for every corner, in scan order, the scores
// taken a block of pixels at a time: the block starting at the first
// corner it serves, moved left where it would pass column width - 4 (the
// last one scanned); the widest block the image holds, pixel by pixel when
// none fits.
template <typename OnScore>
void scoreCorners(const int16_t* image, int32_t width, int32_t height, int32_t stride,
                  int32_t threshold, OnScore&& onScore) {
    int32_t offsets[16];
    fastCircleOffsets(offsets, stride);
    FastScoreKernel kernel = fastScoreKernel();
    if (width - 4 - (kernel.pixels - 1) < 3)
        kernel = FastScoreKernel{kFastScorePixelsSse2, fastScoreBlockSse2};
    const int32_t lastStart = width - 4 - (kernel.pixels - 1);
    int32_t blockY = -1, blockX = 0;
    int32_t block[kFastScorePixelsAvx2];
    fastScan(image, width, height, stride, threshold,
             [&](int32_t x, int32_t y, const int16_t* centre) {
                 if (lastStart < 3) {
                     onScore(x, y, fastCornerScore(centre, offsets, threshold));
                     return;
                 }
                 if (y != blockY || x < blockX || x >= blockX + kernel.pixels) {
                     blockY = y;
                     blockX = std::min(x, lastStart);
                     kernel.score(centre - (x - blockX), offsets, threshold, block);
                 }
                 onScore(x, y, block[x - blockX]);
             });
}

}  // namespace

const FastMapRowKernel* fastMapRowKernel(int32_t span) {
    static const bool avx512 = vector_extensions().avx512bw;
    static const bool avx2 = vector_extensions().avx2;
    if (avx512 && span >= kFastMapRowAvx512.pixels) return &kFastMapRowAvx512;
    if (avx2 && span >= kFastMapRowAvx2.pixels) return &kFastMapRowAvx2;
    return nullptr;
}

namespace {

// The score map a row at a time through the widest row kernel that fits
// the scanned columns; false (nothing done) where none does. Cleared, the
// rows and columns outside the scan are zeroed too.
template <bool Cleared>
bool scoreMapByRows(const int16_t* image, float* map, int32_t width, int32_t height,
                    int32_t stride, int32_t threshold) {
    if (height <= 6) return false;
    const FastMapRowKernel* kernel = fastMapRowKernel(width - 6);
    if (!kernel) return false;
    for (int32_t y = 0; y < height; ++y) {
        const int16_t* row = image + int64_t(y) * stride;
        float* mapRow = map + int64_t(y) * stride;
        if (y < 3 || y > height - 4) {
            if (Cleared) std::fill_n(mapRow, stride, 0.0f);
        } else if (Cleared) {
            std::fill_n(mapRow, 3, 0.0f);
            kernel->set(row, mapRow, 3, width - 3, stride, threshold);
            std::fill_n(mapRow + width - 3, stride - (width - 3), 0.0f);
        } else {
            kernel->add(row, mapRow, 3, width - 3, stride, threshold);
        }
    }
    return true;
}

}  // namespace

void fastScoreMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold) {
    if (scoreMapByRows<false>(image, map, width, height, stride, threshold)) return;
    scoreCorners(image, width, height, stride, threshold, [&](int32_t x, int32_t y, int32_t score) {
        map[int64_t(y) * stride + x] += float(score);
    });
}

void fastScoreMapCleared(const int16_t* image, float* map, int32_t width, int32_t height,
                         int32_t stride, int32_t threshold) {
    if (scoreMapByRows<true>(image, map, width, height, stride, threshold)) return;
    // Each row is cleared just before its first score (0 + score is the
    // score itself), the rows after the last one at the end.
    const size_t rowLength = stride > 0 ? size_t(stride) : 0;
    int32_t cleared = 0;
    auto clearTo = [&](int32_t end) {
        for (; cleared < end; ++cleared) std::fill_n(map + int64_t(cleared) * stride, rowLength, 0.0f);
    };
    scoreCorners(image, width, height, stride, threshold, [&](int32_t x, int32_t y, int32_t score) {
        clearTo(y + 1);
        map[int64_t(y) * stride + x] = float(score);
    });
    clearTo(height);
}

void fastCountMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold) {
    fastScan(image, width, height, stride, threshold,
             [&](int32_t x, int32_t y, const int16_t*) { map[int64_t(y) * stride + x] += 1.0f; });
}
