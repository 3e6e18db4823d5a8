/*
 * Builds two interleaved chains of halved images, turns their levels into differences from a local
 * mean, and samples them at a frame position. Sizing comes first, because the resampling steps
 * write into existing levels and do not resize them. Building smooths and halves down the chains,
 * and a separate pass then subtracts the means. Sampling uses the scales to convert a frame
 * position into each level's own pixels.
 */
#include "corner_pyramid.h"

#include <algorithm>
#include <cmath>

#include "box_filters.h"

namespace {

bool atLeast(const Matrix<float>& level, int size) {
    return level.data != nullptr && level.cols >= size && level.rows >= size;
}

// Bilinear value at (px, py); (ix + 1, iy + 1) must lie inside the image.
inline float bilinear(const Matrix<float>& image, int ix, int iy, float fx, float fy) {
    return (image.at(iy + 1, ix + 1) * fx + image.at(iy + 1, ix) * (1.0f - fx)) * fy +
           (image.at(iy, ix + 1) * fx + image.at(iy, ix) * (1.0f - fx)) * (1.0f - fy);
}

// Truncates: 640 becomes 426.
int twoThirds(int size) { return static_cast<int>(size * (2.0 / 3.0)); }

// Into [0, limit]; not a number goes to 0.
inline float clampPosition(float p, float limit) {
    p = p > 0.0f ? p : 0.0f;
    return p < limit ? p : limit;
}

void boxPass(Matrix<float>& level) {
    if (level.data != nullptr) lowPass(level, 3);
}

}  // namespace

void sizeCornerPyramid(int width, int height, CornerPyramidLevels& levels,
                       CornerPyramidScales& scales) {
    const int w23 = twoThirds(width), h23 = twoThirds(height);
    scales[0] = 1.0f;
    scales[1] = static_cast<float>(1.0 * (2.0 / 3.0));
    levels[0].resize(height, width);
    levels[1].resize(h23, w23);
    // Fills both chains up to index 13. A 640 x 480 frame gives 320 x 240 at index 2 and 213 x 160
    // at index 3.
    for (int k = 1; k <= 6; ++k) {
        levels[2 * k].resize(height >> k, width >> k);
        levels[2 * k + 1].resize(h23 >> k, w23 >> k);
        scales[2 * k] = scales[2 * k - 2] * 0.5f;
        scales[2 * k + 1] = scales[2 * k - 1] * 0.5f;
    }
}

void downsample2x2(const Matrix<float>& source, Matrix<float>& destination) {
    if (source.data == nullptr || destination.data == nullptr) return;
    // An odd last row or column of the source is left out: 5 rows yield 2, taken from rows 0 to 3.
    const int rows = std::min(source.rows / 2, destination.rows);
    const int cols = std::min(source.cols / 2, destination.cols);
    for (int r = 0; r < rows; ++r) {
        const float* upper = source[2 * r];
        const float* lower = source[2 * r + 1];
        float* out = destination[r];
        for (int c = 0; c < cols; ++c)
            out[c] = (upper[2 * c + 1] + upper[2 * c] + lower[2 * c] + lower[2 * c + 1]) * 0.25f;
    }
}

void resampleTwoThirds(const Matrix<float>& source, Matrix<float>& destination) {
    if (source.data == nullptr || destination.data == nullptr) return;
    const int rows = std::min(twoThirds(source.rows), destination.rows);
    const int cols = std::min(twoThirds(source.cols), destination.cols);
    for (int r = 0; r < rows; ++r) {
        // Rows 0, 1 and 2 read at 0.25, 1.75 and 3.25. The position is positive, so the cast
        // rounds down, and the row limit keeps iy + 1 inside: 6 source rows give 4, the last
        // reading at 4.75.
        const float sy = (static_cast<float>(r) + 0.5f) * 1.5f - 0.5f;
        const int iy = static_cast<int>(sy);
        const float fy = sy - static_cast<float>(iy);
        for (int c = 0; c < cols; ++c) {
            const float sx = (static_cast<float>(c) + 0.5f) * 1.5f - 0.5f;
            const int ix = static_cast<int>(sx);
            destination.at(r, c) = bilinear(source, ix, iy, sx - static_cast<float>(ix), fy);
        }
    }
}

void buildCornerPyramid(const Matrix<float>& image, CornerPyramidLevels& levels,
                        CornerPyramidScales& scales) {
    // Levels are numbered from 1 here, while scales keeps its zero-based index.
    auto level = [&levels](int i) -> Matrix<float>& { return levels[i - 1]; };
    level(1) = image;
    boxPass(level(1));
    scales[0] = 1.0f;
    {
        // Smooths a copy, so level 2 comes from an image smoothed twice while level 1 remains
        // smoothed once.
        Matrix<float> smoothed(level(1));
        boxPass(smoothed);
        resampleTwoThirds(smoothed, level(2));
    }
    scales[1] = static_cast<float>(static_cast<double>(scales[0]) * (2.0 / 3.0));

    // Each step extends both chains by one level; the last, k = 10, writes levels 13 and 14.
    for (int k = 0; k <= 10; k += 2) {
        if (!atLeast(level(k + 1), 3)) break;
        scales[k + 2] = scales[k] * 0.5f;
        scales[k + 3] = scales[k + 1] * 0.5f;
        // Level 1 was already smoothed above, so the first step skips it.
        if (k > 0) boxPass(level(k + 1));
        downsample2x2(level(k + 1), level(k + 3));
        boxPass(level(k + 2));
        downsample2x2(level(k + 2), level(k + 4));
    }

    // Must wait until the halving is complete, since coarser levels are made from the smoothed
    // images and not from the differences. Level 14 is not changed here.
    for (int i = 1; i <= 13; ++i) {
        if (!atLeast(level(i), 3)) break;
        // The mean is built in a copy because the subtraction still needs the level's own values.
        Matrix<float> mean(level(i));
        boxPass(mean);
        level(i) -= mean;
    }
}

std::array<float, 11> sampleCornerPyramid(const CornerPyramidLevels& levels,
                                          const CornerPyramidScales& scales, float x, float y) {
    std::array<float, 11> samples;
    for (int j = 3; j <= 13; ++j) {
        const Matrix<float>& level = levels[j - 1];
        float& sample = samples[j - 3];
        if (!atLeast(level, 2)) {
            // The same value a zero difference gives below.
            sample = 128.0f;
            continue;
        }
        const float s = scales[j - 1];
        // The half-pixel terms align pixel centres: x = 100 at scale 0.5 reads at 49.75.
        float px = s * (x + 0.5f) - 0.5f;
        float py = s * (y + 0.5f) - 0.5f;
        // Stops short of the last column so that ix + 1 exists: 320 columns limit px to about
        // 318.9999, hence ix to 318.
        px = clampPosition(px, static_cast<float>(level.cols) - 1.0001f);
        py = clampPosition(py, static_cast<float>(level.rows) - 1.0001f);
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        const float v =
            bilinear(level, ix, iy, px - static_cast<float>(ix), py - static_cast<float>(iy));
        // A difference of 2.5 gives 168, and -10 gives -32, which is limited to 0. NaN fails both
        // comparisons and also becomes 0.
        const double shifted = static_cast<double>(16.0f * v) + 128.0;
        sample = shifted >= 255.0 ? 255.0f
                 : shifted > 0.0  ? static_cast<float>(std::trunc(shifted))
                                  : 0.0f;
    }
    return samples;
}
