/*
 * Darkens the low byte of samples where the frame varies strongly, by comparing the smoothed
 * square with the square of the smoothed image.
 */
#include "cdeva.h"

CpuDev1::CpuDev1() : EdgeImageFrame({"cdeva", "dev", Keys::lp0, HandOver::copyAndExchange, 1}) {}

const char* CpuDev1::className() { return "CpuDev1"; }

namespace {

void square(Matrix<float>& m) {
    float* __restrict v = m.data;
    const int count = m.getSize();
    for (int i = 0; i < count; ++i) v[i] *= v[i];
}

}  // namespace

void CpuDev1::processFrame(uint16_t* samples) {
    // The squares must be taken before `a` is smoothed; squaring afterwards would leave no
    // variance to measure.
    b = a;
    square(b);
    smooth(a, lp0);
    smooth(b, lp0);
    square(a);
    weightLowBytes(b, a, samples);
}

void weightLowBytes(const Matrix<float>& meanOfSquares, const Matrix<float>& squaredMean,
                    uint16_t* samples) {
    constexpr float k = 1.0f / 255.0f;
    const float* __restrict squares = meanOfSquares.data;
    const float* __restrict means = squaredMean.data;
    uint16_t* __restrict out = samples;
    const int count = meanOfSquares.getSize();
    for (int i = 0; i < count; ++i) {
        // A difference of 100 gives v = 50 and weight 205, so a low byte of 200 becomes 160.
        float v = (squares[i] - means[i]) * 0.5f;
        v = v >= 255.0f ? 255.0f : v;
        v = v > 0.0f ? v : 0.0f;
        const float weight = 255.0f - v;
        const float low = static_cast<float>(out[i] & 0xFF);
        const float high = static_cast<float>(out[i] & 0xFF00);
        out[i] = static_cast<uint16_t>(static_cast<int32_t>((weight * k) * low + high));
    }
}
