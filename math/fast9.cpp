#include "fast9.h"

#include <algorithm>
#include <cstdlib>

#include "fast9_scan.h"

namespace {

constexpr int32_t kCircle[16][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},  {3, -1},
                                    {2, -2}, {1, -3},  {0, -3},  {-1, -3}, {-2, -2}, {-3, -1},
                                    {-3, 0}, {-3, 1},  {-2, 2},  {-1, 3}};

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
    for (int k = 0; k < 16; ++k) offsets[k] = kCircle[k][1] * stride + kCircle[k][0];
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

// The pixel passes at t exactly when some run of 9 has all contrasts above
// t, so the largest passing t is the best run's smallest contrast minus 1;
// clamping it gives what a bisection over [threshold, 255) finds.
int32_t fastCornerScore(const int16_t* centre, const int32_t* offsets, int32_t threshold) {
    if (threshold >= 255) return 255;
    threshold = std::max(threshold, 0);
    const int32_t c = centre[0];
    int32_t v[24];
    for (int k = 0; k < 16; ++k) v[k] = centre[offsets[k]];
    for (int k = 16; k < 24; ++k) v[k] = v[k - 16];
    int32_t brightest = INT32_MIN, darkest = INT32_MAX;  // best window min / max
    for (int s = 0; s < 16; ++s) {
        int32_t lo = v[s], hi = v[s];
        for (int k = 1; k < 9; ++k) {
            lo = std::min(lo, v[s + k]);
            hi = std::max(hi, v[s + k]);
        }
        brightest = std::max(brightest, lo);
        darkest = std::min(darkest, hi);
    }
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

void fastScoreMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold) {
    int32_t offsets[16];
    fastCircleOffsets(offsets, stride);
    fastScan(image, width, height, stride, threshold,
             [&](int32_t x, int32_t y, const int16_t* centre) {
                 map[int64_t(y) * stride + x] += float(fastCornerScore(centre, offsets, threshold));
             });
}

void fastCountMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold) {
    fastScan(image, width, height, stride, threshold,
             [&](int32_t x, int32_t y, const int16_t*) { map[int64_t(y) * stride + x] += 1.0f; });
}
