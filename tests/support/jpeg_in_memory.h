#pragma once

#include <cstdint>
#include <string>

#include <cstdio>
#include <jpeglib.h>

// How a test image is encoded. The sampling factors set the first
// component's (luma's) h x v sampling; 0 keeps libjpeg's default.
struct JpegEncoding {
    int components = 3;
    J_COLOR_SPACE colorSpace = JCS_RGB;  // of the pixels handed in
    int quality = 95;
    int lumaH = 0;
    int lumaV = 0;
    bool progressive = false;
};

// Encodes width x height pixels (components bytes each, rows top to bottom)
// as a JPEG file image in memory with libjpeg-turbo.
std::string encode_jpeg(const uint8_t* pixels, int width, int height, const JpegEncoding& how);
