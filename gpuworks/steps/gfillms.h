#pragma once

#include "TexelFillStep.h"

// Step "gfillms" (class CpuFillMS, though it runs on the GPU): mean-shift
// smoothing of the colour frame with a linear kernel, `reps` passes of the
// program of shaders/gfillms.frag over one RGBA8 rectangle texture (code 18:
// linear filtering, GL_CLAMP_TO_EDGE). Keys, one group in this order:
// "fill"."reps" (Int, 2), "fill"."nreps" (Int, 5: most iterations a pass),
// "fill"."mode" (Int, 0, unused), "fill"."ww" (Int, 5: half width of the
// window). A ww below 1 is refused (the kernel would divide by zero).
class CpuFillMS : public TexelFillStep {
public:
    CpuFillMS();
    const char* className() override;

protected:
    void readKeys(const psv& header) override;
    int passCount() const override { return reps; }
    // "wFactor" 32, "cFactor" 0.5 / ww, "nreps", "ww".
    void setUniforms(gpuProgram& program) override;

private:
    int reps = 2;
    int nreps = 5;
    int ww = 5;
    int mode = 0;
};
