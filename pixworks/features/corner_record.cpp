/*
 * Computes the measured parts of a corner: its sub-pixel position, brightness and gradient
 * statistics of the disc around it, and its score as a byte value. The functions share no state,
 * and the pixel access is unchecked here, so the caller must keep c and r at least 1 pixel from
 * the edges for the position and 5 for the attributes.
 */
#include "corner_record.h"

#include <cmath>
#include <cstdint>

#include "fast_atan2.h"

void refineCornerPosition(const Matrix<float>& m, int c, int r, int border, float& x, float& y) {
    const float v = m.at(r, c);
    const float dx = (m.at(r, c + 1) - m.at(r, c - 1)) * 0.5f;
    const float dy = (m.at(r + 1, c) - m.at(r - 1, c)) * 0.5f;
    const float dxx = m.at(r, c - 1) + m.at(r, c + 1) - 2.0f * v;
    const float dyy = m.at(r - 1, c) + m.at(r + 1, c) - 2.0f * v;
    const float dxy =
        (m.at(r + 1, c + 1) - m.at(r - 1, c + 1) - m.at(r + 1, c - 1) + m.at(r - 1, c - 1)) * 0.25f;
    // Solves for the point where the fitted quadratic has zero gradient. With dx = 1, dxx = dyy =
    // -4 and dy = dxy = 0, det is 16 and x moves by 0.25.
    const float det = dyy * dxx - dxy * dxy;
    // For a nearly singular system the tiny det itself is the factor, which shrinks the step
    // instead of blowing it up.
    const float f = std::fabs(det) > 0.000001f ? 1.0f / det : det;
    const float px = (dxy * dy - dyy * dx) * f + static_cast<float>(c);
    const float py = (dxy * dx - dxx * dy) * f + static_cast<float>(r);
    const float lo = static_cast<float>(border);
    // A NaN position fails these comparisons too and falls back to the whole pixel.
    if (px > lo && px < static_cast<float>(m.cols - border) && py > lo &&
        py < static_cast<float>(m.rows - border)) {
        x = px;
        y = py;
    } else {
        x = static_cast<float>(c);
        y = static_cast<float>(r);
    }
}

bool gradientAttributes(const Matrix<float>& image, const Matrix<float>& gradX,
                        const Matrix<float>& gradY, int c, int r, CornerRecord& record) {
    int64_t sum = 0, squares = 0;
    int count = 0;
    float h[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            // Keeps the 81 pixels of a disc of radius 5.
            if (dx * dx + dy * dy > 25) continue;
            const int k = static_cast<int>(image.at(r + dy, c + dx));
            sum += k;
            squares += int64_t{k} * k;
            ++count;
            const float gx = gradX.at(r + dy, c + dx), gy = gradY.at(r + dy, c + dx);
            const float m = std::sqrt(gx * gx + gy * gy);
            // Scales the angle to seven bins: angle 0 gives about 3.5, shared equally by bins 3
            // and 4.
            const float p = (fastAtan2(gy, gx) + 3.1415927f) * 1.1140846f;
            int i0 = static_cast<int>(p);
            // An angle of pi reaches 7 and wraps to bin 0; likewise the upper neighbour of bin 6
            // is bin 0.
            if (i0 >= 7) i0 -= 7;
            const float f = p - std::trunc(p);
            const int i1 = i0 + 1 >= 7 ? i0 - 6 : i0 + 1;
            h[i0] += (1.0f - f) * m;
            h[i1] += f * m;
        }
    }
    const float mean = static_cast<float>(sum) / count;
    // Rounding can leave a tiny negative variance; a deviation is never NaN.
    const float variance = static_cast<float>(squares) / count - mean * mean;
    const float deviation = std::sqrt(variance > 0.0f ? variance : 0.0f);
    float total = 0.0f;
    for (float bin : h) total += bin;
    const bool textured = total != 0.0f;
    // Without any gradient the bins become 0 instead of dividing by zero; otherwise the seven
    // stored values sum to 0.35.
    const float scale = textured ? 0.5f / total : 0.0f;
    record.v[4] = mean * 0.001953125f;
    // A deviation of 64 is stored as 0.5.
    record.v[5] = std::sqrt(deviation * 0.00390625f);
    record.v[6] = record.v[7] = record.v[8] = 0.0f;
    for (int i = 0; i < 7; ++i) record.v[9 + i] = 0.7f * (h[i] * scale);
    return textured;
}

float cornerScoreByte(float v) {
    const float s = 16.0f * v;
    // Written as a negation so that NaN also returns 0; v = 3.3 gives 52.
    if (!(s > 0.0f)) return 0.0f;
    return s >= 255.0f ? 255.0f : std::trunc(s);
}
