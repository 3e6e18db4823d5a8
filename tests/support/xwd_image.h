#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A screenshot read from an XWD file, as Xvfb keeps its frame buffer in one
// under -fbdir: width x height RGB pixels, row 0 at the top.
struct XwdImage {
    struct Pixel {
        uint8_t r = 0, g = 0, b = 0;
        bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
        bool operator!=(const Pixel& o) const { return !(*this == o); }
    };

    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;

    const Pixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const XwdImage& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
    bool operator!=(const XwdImage& o) const { return !(*this == o); }
};

// Reads an XWD file of a true-colour ZPixmap with 24 or 32 bits a pixel
// (the header's fields in either byte order, the pixels in the byte order it
// gives, channels by its masks). Throws a text naming the file and what is
// wrong when it is not such a file or is cut short.
XwdImage read_xwd(const std::string& path);
// The same from the bytes of such a file.
XwdImage parse_xwd(const std::vector<uint8_t>& bytes, const std::string& name);
