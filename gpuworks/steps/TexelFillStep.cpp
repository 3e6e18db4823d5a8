/*
 * Filters each frame on the GPU: the pixels are packed into RGBA bytes, uploaded, run through the
 * passes, read back and unpacked. remakeGpu must have made the buffer, program and texture for the
 * current frame size before a frame arrives.
 */
#include "TexelFillStep.h"

#include "GpuContext.h"
#include "TextureArray.h"
#include "fill_passes.h"
#include "gpuProgram.h"
#include "invariant.h"
#include "yuyv_texels.h"

TexelFillStep::TexelFillStep(const char* step, const char* fragmentText, int textureCode)
    : GpuFillStep(step), fragmentText(fragmentText), textureCode(textureCode) {}

TexelFillStep::~TexelFillStep() = default;

void TexelFillStep::remakeGpu() {
    // Four bytes per texel, so 1920 x 1080 takes 8294400 bytes; the casts keep the product from
    // overflowing int.
    texels.assign(static_cast<size_t>(dataX) * static_cast<size_t>(dataY) * 4, 0);
    remakeFillProgram(program, fragmentText);
    remakeArray(textures, dataX, dataY, 1, textureCode);
}

void TexelFillStep::filterFrame(cArray& pixels) {
    pack_yuyv_texels(pixels, texels.data());
    filterTexels(texels.data());
    unpack_yuyv_texels(texels.data(), pixels);
}

void TexelFillStep::filterTexels(uint8_t* rgba) {
    INVARIANT(textures != nullptr && program != nullptr);
    upload_frame(*textures, GL_UNSIGNED_BYTE, rgba);
    GpuContext& context = gpu();
    for (int pass = 0; pass < passCount(); ++pass) {
        context.useProgram(program.get());
        run_fill_pass(*textures, *program, [this](gpuProgram& p) { setUniforms(p); });
    }
    textures->readBack(rgba, GL_UNSIGNED_BYTE);
}
