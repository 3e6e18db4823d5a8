#pragma once

// Plain references of the fill steps, written from their rules without the
// steps' code: each works on whole images in the simplest loop order. The GPU
// ones follow the fragment programs in float, sampling as GL does (bilinear:
// coordinate u - 0.5 split into the lower texel and the fraction; rectangle
// textures clamp texel indices to the edge, the 2D texture of gfill with
// GL_CLAMP takes texels outside the image as the border colour 0; exact
// texel reads of the float programs repeat the edge texel). Outputs to bytes
// round to nearest, as GL stores unorm8 targets.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fill_reference {

// A YUYV frame: byte 2x of a row the luma of pixel x, byte 2x + 1 the U (x
// even) or V (x odd) of its pair.
struct YuyvFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    YuyvFrame() = default;
    YuyvFrame(int width, int height)
        : width(width), height(height), bytes(size_t(width) * height * 2) {}
    uint8_t& luma(int x, int y) { return bytes[(size_t(y) * width + x) * 2]; }
    uint8_t luma(int x, int y) const { return bytes[(size_t(y) * width + x) * 2]; }
    uint8_t& chroma(int x, int y) { return bytes[(size_t(y) * width + x) * 2 + 1]; }
    uint8_t chroma(int x, int y) const { return bytes[(size_t(y) * width + x) * 2 + 1]; }
};

// A float image, row-major.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> v;

    Image() = default;
    Image(int width, int height) : width(width), height(height), v(size_t(width) * height) {}
    float& at(int x, int y) { return v[size_t(y) * width + x]; }
    float at(int x, int y) const { return v[size_t(y) * width + x]; }
    // The value at (x, y) with both indices clamped to the image.
    float clamped(int x, int y) const;
};

// Texels (Y, V of the pair, U of the pair, 0) of a frame; 128 for the V of a
// last pixel without a partner.
std::vector<uint8_t> texels_of(const YuyvFrame& frame);
// The frame after the texels came back: luma from R, chroma from B (even x)
// or G (odd x).
YuyvFrame frame_of(const std::vector<uint8_t>& texels, int width, int height);

// Which pixels a mean-shift pass computes; the others keep their texel.
using PixelFilter = std::function<bool(int x, int y)>;
// How the mean-shift references filter their RGBA8 textures: bilinear in
// float (Exact), or as llvmpipe does for 8-bit rectangle textures (Unorm8:
// coordinates rounded to 1/256 texel steps, 8-bit weights, every linear step
// rounded to a byte); GL leaves the filter's precision to the driver.
// llvmpipe filters gfill's 2D texture with GL_CLAMP in float.
enum class Sampling { Exact, Unorm8 };
// One pass of gfill's program over RGBA texels.
std::vector<uint8_t> gfill_pass(const std::vector<uint8_t>& texels, int width, int height,
                                Sampling sampling, const PixelFilter& wanted = nullptr);
// One pass of gfillms' program (alpha written 0).
std::vector<uint8_t> gfillms_pass(const std::vector<uint8_t>& texels, int width, int height, int ww,
                                  int nreps, Sampling sampling,
                                  const PixelFilter& wanted = nullptr);

// gfillmm's programs on float images.
Image threshold_pass(const Image& in, int ww, float band);
Image class_mean_pass(const Image& in, int ww, int sw);
Image masked_fill_pass(const Image& in, const Image& mask);
// The whole of gfillmm's passes for a mode, on the low-passed luma.
Image gfillmm_passes(const Image& luma, int mode, int ww, int reps, float thresh);

// gfillws' landscapes (float, as the programs compute them).
Image gfillws_density(const Image& in, int ww);
Image gfillws_sobel(const Image& in);

// The luma of a frame as an image, `rounds` times low-passed (lowPass of
// filters, size 3).
Image low_passed_luma(const YuyvFrame& frame, int rounds);

// Descent, flatten and borders: every interior pixel points to its lowest
// neighbour (strictly lower, first in row order of the 3 x 3 block), every
// pixel takes its sink's value; borders 255, the rest of the interior kept
// (keepInterior) or 0.
Image flatten_regions(const Image& landscape, const Image& values, bool keepInterior);

// cfillws' landscape (double exp of the float exponent, edge values repeated
// outside the frame in density mode; Sobel of filters in mode 0).
Image cfillws_landscape(const Image& in, int mode, int ww);

// The whole steps on a frame: the luma rewritten (every pixel, or gfillmm's
// interior), chroma left.
YuyvFrame gfillmm_frame(const YuyvFrame& in, int lp0, int ww, int reps, int mode, float thresh);
YuyvFrame gfillws_frame(const YuyvFrame& in, int lp0, int mode, int ww);
YuyvFrame cfillws_frame(const YuyvFrame& in, int lp0, int mode, int ww);
// cfillk; `log` receives the printed text.
YuyvFrame cfillk_frame(const YuyvFrame& in, int lp0, std::string* log = nullptr);

// The byte a float luma becomes: truncated, low 8 bits.
uint8_t luma_byte(float v);

}  // namespace fill_reference
