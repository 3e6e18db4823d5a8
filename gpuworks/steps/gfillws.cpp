/*
 * Turns the low-passed luma into a landscape with one GPU pass, then flattens it into regions on
 * the CPU. The mode decides both the program built in remakeGpu and the uniforms set in
 * computeLandscape, so the keys have to be read before the GPU objects are made. The matrices are
 * members, reused from frame to frame.
 */
#include "gfillws.h"

#include <iomanip>
#include <string>

#include "ConsoleLine.h"
#include "GpuContext.h"
#include "TextureArray.h"
#include "err.h"
#include "fill_passes.h"
#include "fill_shader_texts.h"
#include "gpuProgram.h"
#include "invariant.h"
#include "luma_matrix.h"
#include "region_flatten.h"

namespace {

constexpr int kFloatRectangle = 2;
constexpr float kDensityWeight = 0.125f;

}  // namespace

GpuFillRS::GpuFillRS() : GpuFillStep("gfillws") {}

GpuFillRS::~GpuFillRS() = default;

const char* GpuFillRS::className() { return "GpuFillRS"; }

void GpuFillRS::readKeys(const psv& header) {
    keys.read(header);
    // Mode 0 never divides by ww, so a zero is accepted there.
    if (keys.mode != 0 && keys.ww == 0) {
        err("%s: [fillg.ww] is 0, it must not be 0 for the density landscape (fillg.mode not 0)",
            stepName());
    }
}

void GpuFillRS::remakeGpu() {
    image.resize(dataY, dataX);
    landscape.resize(dataY, dataX);
    descent.resize(dataY, dataX);
    remakeFillProgram(mainProgram,
                      keys.mode != 0 ? kGfillwsDensityFragmentText : kGfillwsSobelFragmentText);
    remakeArray(textures, dataX, dataY, 2, kFloatRectangle);
}

void GpuFillRS::filterFrame(cArray& pixels) {
    ConsoleLine() << std::setw(15) << keys.mode << " mode\n";
    read_low_passed_luma(pixels, image, keys.lp0);
    computeLandscape(image, landscape);
    flatten_regions(landscape, descent, image, RegionInterior::Keep);
    write_luma(image, pixels);
}

void GpuFillRS::computeLandscape(const Matrix<float>& values, Matrix<float>& result) {
    INVARIANT(textures != nullptr && mainProgram != nullptr);
    INVARIANT(values.rows == dataY && values.cols == dataX);
    upload_frame(*textures, GL_FLOAT, values.data);
    gpu().useProgram(mainProgram.get());
    run_fill_pass(*textures, *mainProgram, [this](gpuProgram& program) {
        // The Sobel program gets no uniforms here, and returning early also keeps a ww of 0 out of
        // the division below.
        if (keys.mode == 0) return;
        program.setUniform1i("ww", keys.ww);
        program.setUniform1f("wFactor", kDensityWeight);
        program.setUniform1f("cFactor", static_cast<float>(0.5 / keys.ww));
    });
    // Sized before the read-back, which fills the matrix through its raw pointer.
    result.resizeKeep(dataY, dataX);
    textures->readBack(result.data, GL_FLOAT);
}
