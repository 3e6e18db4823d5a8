#include "cfillws.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    descend(landscape, descent);
    flatten(descent, image);
    mark_borders(image, RegionInterior::Zero);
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

void CpuFillRS::densityLandscape(const Matrix<float>& values, Matrix<float>& result) const {
    const int rows = values.rows, cols = values.cols, ww = keys.ww;
    const int64_t radius2 = int64_t{ww} * ww;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const float c = values.data[y * cols + x];
            float sum = 0.0f;
            for (int dy = -ww; dy <= ww; ++dy) {
                const int v = std::clamp(y + dy, 0, rows - 1);
                const float* row = values.data + v * cols;
                for (int dx = -ww; dx <= ww; ++dx) {
                    if (int64_t{dx} * dx + int64_t{dy} * dy > radius2) continue;
                    const float d = row[std::clamp(x + dx, 0, cols - 1)] - c;
                    const float exponent = static_cast<float>(-0.2 * d * d);
                    sum += static_cast<float>(std::exp(static_cast<double>(exponent)));
                }
            }
            result.data[y * cols + x] = -sum;
        }
    }
}
