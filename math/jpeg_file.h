#pragma once

#include <string>

// JPEG files over libjpeg-turbo. The functions are thread-safe: every call has
// its own library object and error trap. None ever ends the process: every
// library error becomes a result of 0 after its message on standard error (or
// kept for the caller).

// Reads the JPEG file `filename` and decodes it to RGB.
// On success returns 1 and sets width, height and buffer: width * height * 3
// bytes of R, G, B triples, rows top to bottom, no padding, allocated with
// new[] and owned by the caller (delete[]).
// On failure returns 0 and leaves width, height and buffer untouched; nothing
// is left allocated. Failures: the file cannot be opened ("can't open %s\n"),
// it is not a JPEG stream the library can decode to RGB, it ends before the
// last pixel row, its header announces more than kMaxJpegPixelBytes of RGB
// data, decoding it needs more memory than the limit below, or it holds more
// than kMaxJpegScans scans.
int read_JPEG_file(const char* filename, int& width, int& height, unsigned char*& buffer);
// As above, printing nothing: a failure's reason is kept in `why` (a file that
// cannot be opened: "cannot be opened: " and the system's reason), and the
// library's warnings about files it reads whole are dropped.
int read_JPEG_file(const char* filename, int& width, int& height, unsigned char*& buffer,
                   std::string& why);

// Writes width x height pixels from `src` as a baseline three-component JPEG
// at `quality` (libjpeg's 0 ... 100 scale, clamped by the library). With rgb
// true, src holds R, G, B triples; with rgb false one grey byte per pixel,
// written as R = G = B. Rows top to bottom, no padding.
// Returns 1 when the file was written completely and closed, 0 otherwise: a
// null name or source, a width or height of 0 or above 65500 (refused before
// the file is opened), a file that cannot be opened ("can't open %s\n"), a
// library or write error (the file is then incomplete).
int write_JPEG_file(const char* filename, int quality, unsigned int width, unsigned int height,
                    bool rgb, const unsigned char* src);

// Largest decoded RGB buffer read_JPEG_file allocates (256 MiB, about 89
// megapixels); larger headers are refused before any allocation. The
// library's own buffers (a progressive file keeps all its coefficients) are
// limited to twice this.
constexpr unsigned long long kMaxJpegPixelBytes = 1ull << 28;

// Most scans read_JPEG_file accepts in one file; progressive files from
// encoders have about ten, a crafted file with thousands would take minutes.
constexpr int kMaxJpegScans = 500;
