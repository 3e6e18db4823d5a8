/*
 * Scores local texture by comparing a disc of pixels with its own quarter and half turns. The
 * single-centre and whole-image functions gather the same two sums in the same offset order and
 * share one final formula. The image version swaps the loops, running each offset along a whole
 * row of centres.
 */
#include "contrast_disc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::array<DiscOffset, 49> makeDisc() {
    std::array<DiscOffset, 49> disc{};
    int n = 0;
    // The rows hold 1, 5, 7, 7, 9, 7, 7, 5 and 1 offsets, which fill the 49 places exactly.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            if (dx * dx + dy * dy <= 16) disc[n++] = {dx, dy};
    return disc;
}

// The contrast from the two sums of one centre.
inline float contrastOf(float quarterSum, float halfSum) {
    const float quarter = std::sqrt(quarterSum / 49.0f);
    const float half = std::sqrt(halfSum / 49.0f);
    // On a ramp of slope g along x the partners differ by g (dy - dx) and -2 g dx, so the
    // half-turn sum is twice the quarter-turn sum; the factor sqrt(2) cancels them and leaves 32.
    const float v = static_cast<float>(
        (static_cast<double>(quarter) * 1.4142135623730951 - static_cast<double>(half)) * 3.0 +
        32.0);
    return v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v;
}

}  // namespace

const std::array<DiscOffset, 49> kContrastDisc = makeDisc();

float discContrast(const Matrix<float>& image, int cx, int cy) {
    float quarterSum = 0.0f, halfSum = 0.0f;
    for (const DiscOffset& o : kContrastDisc) {
        const float here = image(cx + o.dx, cy + o.dy);
        // Offset (4, 0) is paired with (0, -4), the pixel four rows above the centre.
        const float quarter = image(cx + o.dy, cy - o.dx) - here;
        const float half = image(cx - o.dx, cy - o.dy) - here;
        quarterSum += quarter * quarter;
        halfSum += half * half;
    }
    return contrastOf(quarterSum, halfSum);
}

void textureContrast(const Matrix<float>& image, Matrix<float>& contrast) {
    const int width = image.cols, height = image.rows;
    if (width <= 8 || height <= 8) return;
    // One row of centres at a time, each offset across the whole row: every
    // centre still adds its terms in the disc's order.
    const int count = width - 8;
    std::vector<float> quarterSums(count), halfSums(count);
    float* __restrict q = quarterSums.data();
    float* __restrict r = halfSums.data();
    for (int cy = 4; cy <= height - 5; ++cy) {
        std::fill(q, q + count, 0.0f);
        std::fill(r, r + count, 0.0f);
        for (const DiscOffset& o : kContrastDisc) {
            // Entry i belongs to the centre in column 4 + i, so all three pointers advance
            // together; the disc's reach of 4 keeps them within columns 0 .. width - 1.
            const float* __restrict here = image[cy + o.dy] + 4 + o.dx;
            const float* __restrict quarter = image[cy - o.dx] + 4 + o.dy;
            const float* __restrict half = image[cy - o.dy] + 4 - o.dx;
            for (int i = 0; i < count; ++i) {
                const float dq = quarter[i] - here[i];
                const float dh = half[i] - here[i];
                q[i] += dq * dq;
                r[i] += dh * dh;
            }
        }
        // `contrast` must not share storage with `image`: later centres still read up to four rows
        // above their own.
        float* out = contrast[cy] + 4;
        for (int i = 0; i < count; ++i) out[i] = contrastOf(q[i], r[i]);
    }
}
