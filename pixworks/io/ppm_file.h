#pragma once

#include <cstdio>
#include <string>

// Binary Netpbm images: P6 (RGB) and P5 (grey) files in and out as RGB bytes,
// three bytes R, G, B per pixel, rows top to bottom, no padding.

// Largest RGB buffer an image file may ask for (256 MiB); a larger header is
// refused before anything is allocated.
constexpr unsigned long long kMaxImageFileBytes = 1ull << 28;

// Reads the rest of a Netpbm file of `kind` (the number after "P", already
// read from `file`): width, height and maxval, each before it blanks and
// "#" comment lines (each comment prints the trace line of "readppm params
// error", and one more follows the numbers when there was any), one blank
// byte, then the samples. P6 samples give R, G, B; P5 samples give R = G = B.
// Samples are scaled v * 255 / maxval (integer division); maxval above 255
// means two-byte samples, most significant byte first.
// On success returns true and sets width, height and buffer (new[], owned by
// the caller). Fails, leaving the out-parameters alone and nothing allocated,
// with the reason in `why`: another kind, a missing, malformed or zero width,
// height or maxval, a maxval above 65535, an image above kMaxImageFileBytes,
// a file that ends before its last sample.
bool read_ppm_body(std::FILE* file, int kind, int& width, int& height, unsigned char*& buffer,
                   std::string& why);

// Writes width x height RGB pixels as a P6 file: "P6\n<W> <H>\n255\n" and the
// bytes. Returns false when the file cannot be opened, a write or the close
// fails (an incomplete file may be left), or the size is not positive.
bool write_ppm_file(const char* name, int width, int height, const unsigned char* rgb);
