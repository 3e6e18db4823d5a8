/*
 * Filters the luma of a frame on the GPU with passes picked by the mode and writes the interior
 * back to the pixels. remakeGpu sizes the matrix and textures and picks the main program by the
 * mode, so it has to run after readKeys and before any filtering. filterFrame reads the low-passed
 * luma into the member matrix, filterLuma replaces it by the result, and the pass methods all work
 * on the same texture pair.
 */
#include "gfillmm.h"

#include <algorithm>

#include "GpuContext.h"
#include "TextureArray.h"
#include "cArray.h"
#include "fill_passes.h"
#include "fill_shader_texts.h"
#include "gpuProgram.h"
#include "header_keys.h"
#include "invariant.h"
#include "luma_matrix.h"

namespace {

constexpr int kFloatRectangle = 2;
constexpr int kBorder = 2;
constexpr int kMaskedFills = 3;

// The byte mode 2 writes for a class value: v * 255 truncated, within 0..255.
uint8_t class_byte(float value) {
    const float scaled = value * 255.0f;
    // The negated test also sends NaN to 0, which a plain "<= 0" test would let through to the
    // cast.
    if (!(scaled > 0.0f)) return 0;
    // A value of 0.5 scales to 127.5 and becomes 127.
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

}  // namespace

GpuFillMinMax::GpuFillMinMax() : GpuFillStep("gfillmm") {}

GpuFillMinMax::~GpuFillMinMax() = default;

const char* GpuFillMinMax::className() { return "GpuFillMinMax"; }

void GpuFillMinMax::readKeys(const psv& header) {
    lp0 = 1;
    ww = 1;
    reps = 2;
    mode = 1;
    thresh = 2.0f;
    read_key_group(header, "fill", {{"lp0", &lp0}});
    read_key_group(header, "fill", {{"ww", &ww}});
    read_key_group(header, "fill", {{"reps", &reps}});
    read_key_group(header, "fill", {{"mode", &mode}});
    read_key_group(header, "fill", {{"thresh", &thresh}});
    require_at_least(stepName(), "fill.ww", ww, 0);
}

void GpuFillMinMax::remakeGpu() {
    luma.resize(dataY, dataX);
    remakeFillProgram(fillProgram, kGfillmmFillFragmentText);
    // Mode 0 and the single-pass modes share the threshold program; they differ in the band and
    // swap slot passed to thresholdPass.
    remakeFillProgram(mainProgram,
                      mode == 1 ? kGfillmmMeanFragmentText : kGfillmmThresholdFragmentText);
    remakeArray(textures, dataX, dataY, 2, kFloatRectangle);
}

void GpuFillMinMax::filterFrame(cArray& pixels) {
    read_low_passed_luma(pixels, luma, lp0);
    filterLuma(luma);
    // A width of 4 would run x from 2 to below 2, so there is no interior to write.
    if (dataX <= 2 * kBorder || dataY <= 2 * kBorder) return;
    for (int y = kBorder; y < dataY - kBorder; ++y) {
        const float* row = luma.data + static_cast<size_t>(y) * dataX;
        for (int x = kBorder; x < dataX - kBorder; ++x)
            luma_at(pixels, x, y) = mode == 2 ? class_byte(row[x]) : truncated_byte(row[x]);
    }
}

void GpuFillMinMax::filterLuma(Matrix<float>& values) {
    INVARIANT(textures != nullptr && mainProgram != nullptr && fillProgram != nullptr);
    INVARIANT(values.rows == dataY && values.cols == dataX);
    upload_frame(*textures, GL_FLOAT, values.data);
    if (mode == 0) {
        // With reps at 0 or below no pass runs, and the read-back directly follows the upload.
        for (int round = 0; round < reps; ++round) {
            thresholdPass(0.0f, 1);
            for (int fill = 0; fill < kMaskedFills; ++fill) maskedFillPass();
        }
    } else if (mode == 1) {
        for (int round = 0; round < reps; ++round) classMeanPass();
    } else {
        thresholdPass(thresh, 0);
    }
    textures->readBack(values.data, GL_FLOAT);
}

void GpuFillMinMax::thresholdPass(float band, int swapSlot) {
    // OpenGL sets uniforms on the program in use, so the program is bound before the callback sets
    // them.
    gpu().useProgram(mainProgram.get());
    run_fill_pass(
        *textures, *mainProgram,
        [this, band](gpuProgram& program) {
            program.setUniform1i("ww", ww);
            program.setUniform1f("pShift", band);
        },
        swapSlot);
}

void GpuFillMinMax::maskedFillPass() {
    gpu().useProgram(fillProgram.get());
    run_fill_pass(
        *textures, *fillProgram, [](gpuProgram& program) { program.setSampler("Mask", 1); }, 0, 1);
}

void GpuFillMinMax::classMeanPass() {
    gpu().useProgram(mainProgram.get());
    run_fill_pass(*textures, *mainProgram, [this](gpuProgram& program) {
        program.setUniform1i("ww", ww);
        program.setUniform1i("sw", ww);
    });
}
