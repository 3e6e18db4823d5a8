/*
 * Connects the fill-step frame to GPU passes, or lets frames through untouched while the GPU layer
 * is off.
 */
#include "GpuFillStep.h"

#include "ConsoleLine.h"
#include "copy_program_texts.h"
#include "gpu_switch.h"

GpuFillStep::GpuFillStep(const char* step) : FillStep<GPUBase>(step) {}

void GpuFillStep::remakeResources() {
    gpu();
    // Stored until the next call, so processFrame follows the setting under which the resources
    // were made.
    gpuOff = gpu::isGpuDisabled() == 1;
    if (gpuOff) {
        ConsoleLine() << stepName() << ": the GPU layer is off, frames pass unchanged\n";
        return;
    }
    remakeGpu();
}

void GpuFillStep::processFrame(psv&, cArray& pixels) {
    if (!gpuOff) filterFrame(pixels);
}

void GpuFillStep::remakeFillProgram(std::unique_ptr<gpuProgram>& program,
                                    const char* fragmentText) {
    remakeProgram(program, kCopyVertexText, fragmentText);
}
