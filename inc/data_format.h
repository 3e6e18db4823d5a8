#pragma once

#include <cstdint>
#include <string>

#include "eType.h"

// Data-format codes: the format of a stream's frames, named in a stream header's
// "dataFormat" as "<kind>_<channels>x<bits>[n]" (f floating point, u unsigned).
// The same codes select CPU textures (CTextureArray) and GPU textures; the GPU
// layer uses codes up to 18. A code with the "n" suffix has the CPU layout of
// the code without it.
using eMode = int32_t;

namespace fmt {
constexpr eMode none = 0;
constexpr eMode f_1x16 = 1;
constexpr eMode f_1x32 = 2;
constexpr eMode f_1x32n = 3;
constexpr eMode f_4x16 = 4;
constexpr eMode f_4x16n = 5;
constexpr eMode f_4x32 = 6;
constexpr eMode f_4x32n = 7;
constexpr eMode u_1x16 = 8;
constexpr eMode u_1x16n = 9;
constexpr eMode u_1x8 = 10;
constexpr eMode u_4x8 = 11;
constexpr eMode f_2x16 = 12;
constexpr eMode u_2x16 = 14;
constexpr eMode f_2x32 = 15;
}  // namespace fmt

// How frames of a data format lie in a CPU pixel array: the element type and
// the elements per pixel along a row.
struct PixelLayout {
    eType element = Empty;
    int channels = 0;
};

// The CPU layout of every format code, the one table behind the CPU texture
// classes and the frame shapes (FrameShape.h); {Empty, 0} for a code that has
// no CPU texture (0, 11 and above).
// RGB rule: on the CPU a u_1x8 frame is RGB, three bytes per pixel (R, G, B
// next to each other), everywhere: textures, ring slots, records, replay.
constexpr PixelLayout cpu_layout(eMode mode) {
    switch (mode) {
        case fmt::f_1x16:
            return {Half, 1};
        case fmt::f_1x32:
        case fmt::f_1x32n:
            return {Float, 1};
        case fmt::f_4x16:
        case fmt::f_4x16n:
            return {Half, 4};
        case fmt::f_4x32:
        case fmt::f_4x32n:
            return {Float, 4};
        case fmt::u_1x16:
        case fmt::u_1x16n:
            return {Ushort, 1};
        case fmt::u_1x8:
            return {Uchar, 3};
        default:
            return {};
    }
}

// The CPU layout of a format code; false for a code that has no CPU texture,
// and `layout` is then left alone.
bool pixel_layout(eMode mode, PixelLayout& layout);

// The name of a format code ("u_1x8"), "none" for 0 and "unknown" for a code
// without a name.
const char* formatName(eMode mode);

// Cores of a type string "<core>::<format>".
namespace core {
constexpr int any = 0;
constexpr int cpu = 1;
constexpr int gpu = 2;
}  // namespace core

// The format code of the first known format name found anywhere in `text`
// (case-sensitive; "n" names are tried before the names they contain, so
// "CPU::f_1x32n" is f_1x32n). 0 when no name occurs.
int getDataFormat(const std::string& text);

// core::cpu when `text` contains "CPU", else core::gpu when it contains "GPU",
// else core::any.
int getCore(const std::string& text);
