/*
 * Builds a histogram of gradient directions, weighted by squared gradient length, and takes a
 * dominant direction from it. Votes are smoothed before the peak is sought and scaled after it,
 * and the level then takes ownership of the result.
 */
#include "orientation_histogram.h"

#include <cmath>

namespace {

constexpr int kBins = OrientationHistogram::kBins;

// h[i] := (h[i - 1] + h[i + 1] + h[i]) / 3 circularly, into out.
void smoothCircularOnce(const std::array<float, kBins>& h, std::array<float, kBins>& out) {
    for (int i = 0; i < kBins; ++i) {
        const float sum = h[(i + kBins - 1) % kBins] + h[(i + 1) % kBins] + h[i];
        out[i] = static_cast<float>(static_cast<double>(sum) * 0.3333333333333333);
    }
}

}  // namespace

int orientationBin(float gx, float gy) {
    const float a = std::atan2(gy, gx);
    // The scaled angle spans 0 to 256, so the modulo folds opposite gradients together: (0, 1)
    // gives 192 and (0, -1) gives 64, both bin 64.
    const float t = (a + 3.1415927f) * 40.743664f + 0.5f;
    return static_cast<int>(t) % kBins;
}

void buildOrientationHistogram(Canny5Level& level, int rows, int cols) {
    auto histogram = std::make_unique<OrientationHistogram>();
    std::array<float, kBins>& h = histogram->bins;
    // For 100 rows the limit is 2000, a radius of about 44.7 pixels.
    const double limit = 0.2 * static_cast<double>(rows * rows);
    for (int y = 3; y <= rows - 4; ++y) {
        float* gxRow = level.dx[y];
        float* gyRow = level.dy[y];
        for (int x = 3; x <= cols - 4; ++x) {
            const float u = static_cast<float>(x) - level.centreX;
            const float v = static_cast<float>(y) - level.centreY;
            if (static_cast<double>(u * u + v * v) < limit) {
                const float gx = gxRow[x];
                const float gy = gyRow[x];
                h[orientationBin(gx, gy)] += gx * gx + gy * gy;
                ++histogram->votes;
            } else {
                // Changes the level's own derivatives; the outer 3 pixels are not cleared.
                gxRow[x] = 0.0f;
                gyRow[x] = 0.0f;
            }
        }
    }
    std::array<float, kBins> once;
    smoothCircularOnce(h, once);
    // Each pass needs two distinct arrays because it reads neighbours while writing.
    smoothCircularOnce(once, h);

    float best = h[0] > 0.0f ? h[0] : 0.0f;
    level.peakBin = 0;
    for (int i = 1; i < kBins; ++i) {
        if (h[i] > best) {
            best = h[i];
            level.peakBin = i;
        }
    }
    // A histogram without votes stays 0.
    if (best > 0.0f) {
        const float scale = 1.0f / best;
        for (float& bin : h) bin *= scale;
    }
    // A bin is pi / 128 wide: bin 64 gives about 1.5708.
    level.peakAngle = static_cast<float>(level.peakBin * 0.02454369260617026);
    level.orientationHistogram = std::move(histogram);
}
