#pragma once

#include <cstdint>

// The GL form of a GPU texture of a data-format code (data_format.h, codes 1 to
// 18): kind, pixel format, internal format and filter.
struct TextureFormat {
    uint32_t target = 0;
    uint32_t format = 0;
    uint32_t internalFormat = 0;
    int32_t filter = 0;
};

// The one table of GPU texture formats. `max3DSize` is the driver's
// GL_MAX_3D_TEXTURE_SIZE and `nvFloat` whether it offers GL_NV_float_buffer:
// the NVIDIA float formats (codes 2, 3, 6, 7 at a 3D size of at most 512, and
// code 1) need that extension, and the ARB float formats stand in without it.
// False for a code outside 1..18 (`format` is then left alone). Pure.
bool texture_format(int code, int max3DSize, bool nvFloat, TextureFormat& format);
