#include "cfillws.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "luma_matrix.h"
#include "region_flatten.h"
#include "sobel.h"

CpuFillRS::CpuFillRS() : FillStep<CPUBase>("cfillws") {}

const char* CpuFillRS::className() { return "CpuFillRS"; }

void CpuFillRS::readKeys(const psv& header) { keys.read(header); }

void CpuFillRS::remakeResources() {
    verticalGradient.resize(dataY, dataX);
    horizontalGradient.resize(dataY, dataX);
    image.resize(dataY, dataX);
    landscape.resize(dataY, dataX);
    descent.resize(dataY, dataX);
}

void CpuFillRS::processFrame(psv&, cArray& pixels) {
    read_low_passed_luma(pixels, image, keys.lp0);
    computeLandscape(image, landscape);
    flatten_regions(landscape, descent, image, RegionInterior::Zero);
    write_luma(image, pixels);
}

void CpuFillRS::computeLandscape(const Matrix<float>& values, Matrix<float>& result) {
    result.resizeKeep(values.rows, values.cols);
    if (keys.mode != 0) {
        densityLandscape(values, result);
        return;
    }
    Sobel(values, verticalGradient, 0, 1, 3);
    Sobel(values, horizontalGradient, 1, 0, 3);
    const int count = values.rows * values.cols;
    for (int p = 0; p < count; ++p) {
        const float h = horizontalGradient.data[p], v = verticalGradient.data[p];
        result.data[p] = h * h + v * v;
    }
}

namespace {

// The exponent of one term of the density sum, -0.2 d^2 with d = u - c
// formed in float, the product in double rounded to float. The same for
// (c, u) and (u, c).
float density_exponent(float u, float c) {
    const float d = u - c;
    return static_cast<float>(-0.2 * d * d);
}

}  // namespace

float CpuFillRS::TermCache::of(float exponent) {
    uint32_t key;
    std::memcpy(&key, &exponent, sizeof key);
    Entry& entry = entries[(key * 2654435761u) >> (32 - kBits)];
    if (entry.key != key) {
        entry.key = key;
        entry.term = static_cast<float>(std::exp(static_cast<double>(exponent)));
    }
    return entry.term;
}

void CpuFillRS::densityLandscape(const Matrix<float>& values, Matrix<float>& result) {
    const int rows = values.rows, cols = values.cols, ww = keys.ww;
    const float* v = values.data;
    // The disc's row dy reaches |dx| <= half_width(dy) (none for a negative
    // ww); rows and offsets are visited in ascending order.
    const int64_t radius2 = int64_t{ww} * ww;
    auto half_width = [radius2](int dy) {
        int64_t half =
            static_cast<int64_t>(std::sqrt(static_cast<double>(radius2 - int64_t{dy} * dy)));
        while (half * half > radius2 - int64_t{dy} * dy) --half;
        while ((half + 1) * (half + 1) <= radius2 - int64_t{dy} * dy) ++half;
        return static_cast<int>(half);
    };
    // A pixel whose disc reaches outside the frame repeats the nearest edge
    // value there.
    auto clamped_sum = [&](int x, int y) {
        const float c = v[y * cols + x];
        float sum = 0.0f;
        for (int dy = -ww; dy <= ww; ++dy) {
            const float* row = v + std::clamp(y + dy, 0, rows - 1) * cols;
            const int half = half_width(dy);
            for (int dx = -half; dx <= half; ++dx)
                sum += terms.of(density_exponent(row[std::clamp(x + dx, 0, cols - 1)], c));
        }
        return -sum;
    };
    const int margin = std::max(ww, 0);
    const bool inside = rows > 2 * margin && cols > 2 * margin;
    if (ww == 1 && inside) {
        // The plus of five: each neighbour pair's term once, kept in the two
        // gradient matrices (right and lower neighbour, of the interior
        // pixels and those above and left of them), summed in row order.
        float* right = horizontalGradient.data;
        float* below = verticalGradient.data;
        for (int y = 0; y < rows - 1; ++y)
            for (int x = 0; x < cols - 1; ++x) {
                const int p = y * cols + x;
                right[p] = density_exponent(v[p + 1], v[p]);
                below[p] = density_exponent(v[p + cols], v[p]);
            }
        for (int y = 0; y < rows - 1; ++y)
            for (int x = 0; x < cols - 1; ++x) {
                const int p = y * cols + x;
                right[p] = terms.of(right[p]);
                below[p] = terms.of(below[p]);
            }
        for (int y = 1; y < rows - 1; ++y)
            for (int x = 1; x < cols - 1; ++x) {
                const int p = y * cols + x;
                result.data[p] =
                    -((((below[p - cols] + right[p - 1]) + 1.0f) + right[p]) + below[p]);
            }
    } else if (inside) {
        for (int y = margin; y < rows - margin; ++y)
            for (int x = margin; x < cols - margin; ++x) {
                const float c = v[y * cols + x];
                float sum = 0.0f;
                for (int dy = -ww; dy <= ww; ++dy) {
                    const float* row = v + (y + dy) * cols + x;
                    const int half = half_width(dy);
                    for (int dx = -half; dx <= half; ++dx)
                        sum += terms.of(density_exponent(row[dx], c));
                }
                result.data[y * cols + x] = -sum;
            }
    }
    for (int y = 0; y < rows; ++y) {
        const bool edgeRow = !inside || y < margin || y >= rows - margin;
        for (int x = 0; x < cols; ++x) {
            if (edgeRow || x < margin || x >= cols - margin) {
                result.data[y * cols + x] = clamped_sum(x, y);
            } else {
                x = cols - margin - 1;  // past the interior of the row
            }
        }
    }
}
