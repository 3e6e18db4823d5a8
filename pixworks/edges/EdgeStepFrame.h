#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "Matrix.h"

// The frame of the transform-estimating edge steps. Each frame arrives as
// "dataX" x "dataY" 16-bit samples (sample s stands for s - 32768; grey level
// g is drawn as 0x8000 + g), is exchanged into the step's own texture, drawn
// into there and handed on under the step's handle; the handle the item came
// with takes the step's previous frame (a zero frame after init).
//
// A frame step of u_1x16 (and u_1x16n) frames, named by the step.
// init reads "dataX", "dataY" (at least 1), "canny5"."debug" (0 when
// missing) and whether "VideoFormat" is present, marks a header whose
// "dataFormat" is missing or names no known format 1004 (passed on once, at
// the end of init), resets the
// step's own state (resetFrameState), makes the textures (16-bit whatever the
// header names), then announces itself (startUp).
// putData checks the incoming frame against dataX x dataY 16-bit (an error
// for the item before anything is drawn), exchanges it in, lets the step work
// (processFrame) and passes a copy of the item naming the step's texture.
//
// Runs on its stage's thread only; owns its textures and lastTransform.
class EdgeStepFrame : public CPUBase {
public:
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    // `step`: the configuration name.
    explicit EdgeStepFrame(const char* step);

    FrameIntake frameIntake() const override;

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

    int32_t dataX() const { return frame.width; }
    int32_t dataY() const { return frame.height; }

    std::unique_ptr<CTextureArray> frameTextures;
    std::unique_ptr<CTextureArray> spareTextures;  // made with the frame texture, never used
    int32_t debug = 0;
    bool videoFormat = false;
    Matrix<float> lastTransform;

private:
    const char* step;
};
