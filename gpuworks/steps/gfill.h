#pragma once

#include "TexelFillStep.h"

// Step "gfill": mean-shift smoothing of the colour frame on the GPU, `reps`
// passes of the program of shaders/gfill.frag over one RGBA8 2D texture
// (code 11: linear filtering, GL_CLAMP, so samples near the edge blend in the
// border colour). Keys, one group in this order: "fill"."bright" (Float, 1.0),
// "fill"."contr" (Float, 1.0; neither is used), "fill"."reps" (Int, 2).
class GpuFill : public TexelFillStep {
public:
    GpuFill();
    const char* className() override;

protected:
    void readKeys(const psv& header) override;
    int passCount() const override { return reps; }
    // "xs" = 1 / dataX, "ys" = 1 / dataY.
    void setUniforms(gpuProgram& program) override;

private:
    float bright = 1.0f;
    float contr = 1.0f;
    int reps = 2;
};
