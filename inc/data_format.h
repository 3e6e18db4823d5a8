#pragma once

#include <cstdint>
#include <string>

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
