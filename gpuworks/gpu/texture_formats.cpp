/*
 * Maps a format code from 1 to 18 to a texture target, pixel format, internal format and filter.
 * For the float codes 1, 2, 3, 6 and 7 the result also depends on the driver's NVIDIA float
 * support, and for all of these but code 1 on its largest 3D texture.
 */
#include "texture_formats.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// Rectangle textures are addressed in pixels, 2D ones from 0 to 1, so the target decides which
// coordinates a shader must use.
constexpr uint32_t kRect = GL_TEXTURE_RECTANGLE_ARB;
constexpr uint32_t k2D = GL_TEXTURE_2D;
constexpr int32_t kLinear = GL_LINEAR;
constexpr int32_t kNearest = GL_NEAREST;
// The NVIDIA float formats serve drivers with small 3D textures.
constexpr int kLargestNvidia3DSize = 512;

}  // namespace

bool texture_format(int code, int max3DSize, bool nvFloat, TextureFormat& format) {
    // With float support a limit of 512 gives true and 2048 gives false.
    bool nvidia = nvFloat && max3DSize <= kLargestNvidia3DSize;
    switch (code) {
        // Tests nvFloat alone: with float support and a 3D limit of 2048 it still takes the NVIDIA
        // format, where code 2 takes the ARB one.
        case 1:
            format = nvFloat ? TextureFormat{kRect, GL_RED, GL_FLOAT_R16_NV, kLinear}
                             : TextureFormat{kRect, GL_LUMINANCE, GL_LUMINANCE16F_ARB, kLinear};
            return true;
        // The filter changes with the format here: nearest for NVIDIA, linear for ARB.
        case 2:
            format = nvidia ? TextureFormat{kRect, GL_RED, GL_FLOAT_R32_NV, kNearest}
                            : TextureFormat{kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, kLinear};
            return true;
        // Differs from code 2 only on the ARB side, where it stays with nearest.
        case 3:
            format = nvidia ? TextureFormat{kRect, GL_RED, GL_FLOAT_R32_NV, kNearest}
                            : TextureFormat{kRect, GL_LUMINANCE, GL_LUMINANCE32F_ARB, kNearest};
            return true;
        // Codes 4 and 5 share their storage and differ in the filter alone.
        case 4:
            format = {kRect, GL_RGBA, GL_RGBA16F_ARB, kLinear};
            return true;
        case 5:
            format = {kRect, GL_RGBA, GL_RGBA16F_ARB, kNearest};
            return true;
        // Codes 6 and 7 relate as 2 and 3 do, with four channels.
        case 6:
            format = nvidia ? TextureFormat{kRect, GL_RGBA, GL_FLOAT_RGBA32_NV, kNearest}
                            : TextureFormat{kRect, GL_RGBA, GL_RGBA32F_ARB, kLinear};
            return true;
        case 7:
            // Braces refuse to narrow a value chosen at run time, so both choices are made
            // uint32_t first.
            format = {kRect, GL_RGBA,
                      nvidia ? uint32_t{GL_FLOAT_RGBA32_NV} : uint32_t{GL_RGBA32F_ARB}, kNearest};
            return true;
        // Codes 8 and 9 hold 16-bit integers that a shader reads as 0 to 1, with linear and
        // nearest filter.
        case 8:
            format = {kRect, GL_LUMINANCE, GL_LUMINANCE16, kLinear};
            return true;
        case 9:
            format = {kRect, GL_LUMINANCE, GL_LUMINANCE16, kNearest};
            return true;
        case 10:
            format = {kRect, GL_LUMINANCE, GL_LUMINANCE8, kLinear};
            return true;
        case 11:
            format = {k2D, GL_RGBA, GL_RGBA8, kLinear};
            return true;
        case 12:
            format = {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB, kLinear};
            return true;
        case 13:
            format = {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8, kLinear};
            return true;
        case 14:
            format = {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16, kLinear};
            return true;
        case 15:
            format = {kRect, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, kLinear};
            return true;
        // Codes 16 and 17 are the 2D counterparts of 8 and 10.
        case 16:
            format = {k2D, GL_LUMINANCE, GL_LUMINANCE16, kLinear};
            return true;
        case 17:
            format = {k2D, GL_LUMINANCE, GL_LUMINANCE8, kLinear};
            return true;
        // The rectangle counterpart of code 11.
        case 18:
            format = {kRect, GL_RGBA, GL_RGBA8, kLinear};
            return true;
        // The caller's format is left untouched for an unknown code.
        default:
            return false;
    }
}
