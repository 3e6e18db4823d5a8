#pragma once

#include <memory>

#include "GpuFillStep.h"
#include "Matrix.h"
#include "region_keys.h"

class TextureArray;

// Step "gfillws" (class GpuFillRS): flattens the luma into regions. One
// fragment pass over the low-passed luma (two one-channel float textures,
// code 2) gives the landscape: the negated similarity density over the disc
// of radius ww (mode not 0, shaders/gfillws_density.frag) or the squared
// Sobel gradient (mode 0, shaders/gfillws_sobel.frag); offsets outside the
// frame read the nearest edge texel. On the CPU every pixel then takes the
// value of the sink it descends to, borders between regions of different
// value become 255 (region_flatten.h, RegionInterior::Keep), and every luma
// byte is rewritten; chroma stays. Prints the mode on every frame. Keys:
// "fillg" (RegionKeys); "fillg"."ww" 0 is refused in density mode
// ("cFactor" 0.5 / ww would be infinite); a negative ww gives an empty disc.
class GpuFillRS : public GpuFillStep {
public:
    GpuFillRS();
    ~GpuFillRS() override;
    const char* className() override;

    // The landscape pass on `image` (dataY x dataX): upload, the pass, read
    // back into `landscape` (resized to the image). Needs a successful init
    // with the GPU layer on (a broken invariant otherwise).
    void computeLandscape(const Matrix<float>& image, Matrix<float>& landscape);

protected:
    void readKeys(const psv& header) override;
    void remakeGpu() override;
    void filterFrame(cArray& pixels) override;

private:
    RegionKeys keys;
    Matrix<float> image;
    Matrix<float> landscape;
    Matrix<int> descent;
    std::unique_ptr<gpuProgram> mainProgram;
    std::unique_ptr<TextureArray> textures;
};
