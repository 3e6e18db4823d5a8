#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GpuFillStep.h"

// The colour fill steps gfill and gfillms: each frame is packed into RGBA
// texels (yuyv_texels.h), filtered by passCount() passes of one program over
// one texture of `textureCode` (plus the spare), read back and unpacked, so
// luma and chroma are rewritten. With no pass the frame comes back as it was.
class TexelFillStep : public GpuFillStep {
public:
    ~TexelFillStep() override;

    // The passes on `texels` (dataX x dataY RGBA texels, see yuyv_texels.h),
    // in place: upload, passes, read back. Needs a successful init with the
    // GPU layer on (a broken invariant otherwise).
    void filterTexels(uint8_t* texels);

protected:
    TexelFillStep(const char* step, const char* fragmentText, int textureCode);

    // Passes per frame (none for 0 or fewer).
    virtual int passCount() const = 0;
    // The uniforms of every pass besides "Image".
    virtual void setUniforms(gpuProgram& program) = 0;

private:
    void remakeGpu() final;
    void filterFrame(cArray& pixels) final;

    const char* fragmentText;
    int textureCode;
    std::vector<uint8_t> texels;
    std::unique_ptr<gpuProgram> program;
    std::unique_ptr<TextureArray> textures;
};
