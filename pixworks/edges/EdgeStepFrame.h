#pragma once

#include <cstdint>

#include "EdgeFrameBase.h"
#include "Matrix.h"

// The frame of the transform-estimating edge steps. Each frame arrives as
// "dataX" x "dataY" 16-bit samples (sample s stands for s - 32768; grey level
// g is drawn as 0x8000 + g), is exchanged into the step's own texture, drawn
// into there and handed on under the step's handle; the handle the item came
// with takes the step's previous frame (a zero frame after init).
//
// The header, the 1004 mark, the 16-bit textures and the frame checks are
// EdgeFrameBase's. init reads "dataX", "dataY" (at least 1) and
// "canny5"."debug" (0 when missing), resets the step's own state
// (resetFrameState), makes the textures, then announces itself (startUp).
// putData exchanges the frame in, lets the step work (processFrame) and
// passes a copy of the item naming the step's texture.
//
// Runs on its stage's thread only; owns its textures and lastTransform.
class EdgeStepFrame : public EdgeFrameBase {
public:
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    // `step`: the configuration name.
    explicit EdgeStepFrame(const char* step);

    // Drops whatever the step kept of earlier frames.
    virtual void resetFrameState() = 0;
    // The step's start-up output, after the textures are made.
    virtual void startUp() {}
    // The step's work on one frame: `samples` are the frame's pixels, now in
    // the step's texture; members go into `out`.
    virtual void processFrame(psv& out, uint16_t* samples) = 0;

    // Declares "transform" in `out`: M (3 x 3, row-major) with its translation
    // times `translationScale`, as a Float array (3, 3, 1). "[%s] already
    // found" when present.
    static void writeTransform(psv& out, const Matrix<float>& M, float translationScale);

    int32_t debug = 0;
    Matrix<float> lastTransform;
};
