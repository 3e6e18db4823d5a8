/*
 * Configures a repeated single-texture pass: the header's keys are read and checked first, then
 * handed to the fragment program as uniforms.
 */
#include "gfillms.h"

#include "fill_shader_texts.h"
#include "gpuProgram.h"
#include "header_keys.h"

namespace {

constexpr int kRgbaRectangle = 18;
constexpr float kColourFactor = 32.0f;

}  // namespace

CpuFillMS::CpuFillMS() : TexelFillStep("gfillms", kGfillmsFragmentText, kRgbaRectangle) {}

const char* CpuFillMS::className() { return "CpuFillMS"; }

void CpuFillMS::readKeys(const psv& header) {
    reps = 2;
    nreps = 5;
    mode = 0;
    ww = 5;
    read_key_group(header, "fill",
                   {{"reps", &reps}, {"nreps", &nreps}, {"mode", &mode}, {"ww", &ww}});
    require_at_least(stepName(), "fill.ww", ww, 1);
}

void CpuFillMS::setUniforms(gpuProgram& program) {
    program.setUniform1f("wFactor", kColourFactor);
    // The check in readKeys keeps this divisor at 1 or more; the default ww of 5 gives 0.1.
    program.setUniform1f("cFactor", static_cast<float>(0.5 / ww));
    program.setUniform1i("nreps", nreps);
    program.setUniform1i("ww", ww);
}
