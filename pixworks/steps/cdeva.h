#pragma once

#include <cstdint>

#include "EdgeImageFrame.h"
#include "Matrix.h"

// Step "cdeva": weights the low byte of every sample by the local variance
// of the frame. `a` and its square are smoothed "dev"."lp0" times each; the
// variance is the smoothed square minus the squared mean, and the low byte
// is scaled by (255 - variance / 2) / 255 (weightLowBytes). With lp0 0 every
// sample stays as it was. The high byte never changes, with or without
// "VideoFormat". Copy and exchange: the item passed on names the step's own
// texture.
class CpuDev1 : public EdgeImageFrame {
public:
    CpuDev1();
    const char* className() override;

protected:
    void processFrame(uint16_t* samples) override;
};

// Sample i (of the flat meanOfSquares.rows * cols) keeps its high byte and
// takes the low byte lo * (weight / 255), truncated, with v = (meanOfSquares
// - squaredMean) * 0.5 limited to 0 .. 255 and weight = 255 - v, in single
// precision as (weight * k) * lo + hi with k the float nearest 1 / 255. A
// difference below 0 (rounding of nearly equal squares) counts as 0, so the
// weight never exceeds 255 and never carries into the high byte.
void weightLowBytes(const Matrix<float>& meanOfSquares, const Matrix<float>& squaredMean,
                    uint16_t* samples);
