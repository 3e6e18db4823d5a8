#pragma once

#include <memory>

#include "FillStep.h"
#include "GPUBase.h"

class gpuProgram;

// The fill steps that run fragment passes: the fill-step frame on GPUBase;
// the passes follow the pattern of fill_passes.h. Programs are built from the
// layer's vertex text (the copy program's: it passes the quad's corners
// through) and the step's fragment text.
//
// While the GPU layer's no-GPU switch is set, a header prints one line
// ("<step>: the GPU layer is off, frames pass unchanged") and makes no
// program or texture, and frames pass without any pass, as they came.
//
// Runs on its stage's thread, whose GPU context init made ("getGPU()" when
// there is none).
class GpuFillStep : public FillStep<GPUBase> {
protected:
    explicit GpuFillStep(const char* step);

    // Remakes the step's programs, texture arrays and host buffers for
    // dataX x dataY (remakeProgram, remakeArray); not called while off.
    virtual void remakeGpu() = 0;
    // The passes on the frame's pixels, in place; not called while off.
    virtual void filterFrame(cArray& pixels) = 0;

    // A program of the layer's vertex text and `fragmentText`.
    static void remakeFillProgram(std::unique_ptr<gpuProgram>& program, const char* fragmentText);

    bool gpuOff = false;

private:
    void remakeResources() final;
    void processFrame(psv& item, cArray& pixels) final;
};
