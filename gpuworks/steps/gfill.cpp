/*
 * Supplies the particulars of a one-texture smoothing step: program text and texture code at
 * construction, the pass count from the header, and the texel size as uniforms.
 */
#include "gfill.h"

#include "fill_shader_texts.h"
#include "gpuProgram.h"
#include "header_keys.h"

namespace {

constexpr int kRgba2D = 11;

}  // namespace

GpuFill::GpuFill() : TexelFillStep("gfill", kGfillFragmentText, kRgba2D) {}

const char* GpuFill::className() { return "GpuFill"; }

void GpuFill::readKeys(const psv& header) {
    bright = 1.0f;
    contr = 1.0f;
    reps = 2;
    read_key_group(header, "fill", {{"bright", &bright}, {"contr", &contr}, {"reps", &reps}});
}

void GpuFill::setUniforms(gpuProgram& program) {
    // Size of one texel in normalised coordinates; a frame 640 pixels wide gives 0.0015625.
    program.setUniform1f("xs", static_cast<float>(1.0 / dataX));
    program.setUniform1f("ys", static_cast<float>(1.0 / dataY));
}
