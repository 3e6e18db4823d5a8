#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// JPEG images decoded from memory into YUYV16 frames: one 16-bit word per
// pixel, rows top to bottom, the luma Y in the low byte and a chroma byte in
// the high byte, Cb at even x and Cr at odd x. Chroma is taken at 4:2:0: the
// pair (x, x+1) of rows y and y^1 shares the chroma sample (x>>1, y>>1) of
// planes ((w+1)>>1) wide, the mean of the 2 x 2 block of pixels it covers
// (rounded; for a 4:2:0 file exactly the stored sample). Grey files give
// chroma 128. The file's full-range samples are mapped to the BT.601 video
// range of the system's YUYV16 frames (the camera's, cyuv's, crgb's):
// Y' = round(16 + Y 219 / 255), C' = round(128 + (C - 128) 224 / 255).
// Decoded by libjpeg-turbo, which also supplies the standard Huffman tables
// that motion-JPEG frames leave out.

// A decoded frame: width * height words as bytes, Y then chroma per pixel.
struct YuyvImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char[]> bytes;
};

// Decodes the `size` bytes at `bytes`. Returns false and sets `error` to the
// reason when the bytes are no complete JPEG stream of YCbCr or grey colour,
// when data is missing before the last pixel row, when the frame is larger
// than kMaxImageFileBytes of words or holds more than kMaxJpegScans scans;
// `image` is then left alone. Thread-safe.
bool decode_jpeg_yuyv(const unsigned char* bytes, size_t size, YuyvImage& image,
                      std::string& error);

// Decodes the `size` bytes at `bytes` straight into a frame of `width` x
// `height` pixels whose row y starts at rows + y * stride (stride at least
// 2 * width). Fails as decode_jpeg_yuyv does, and also when the JPEG is of
// another size ("frame of W x H, the stream's are w x h"), which is found
// before any row is written; after other failures rows may be partly
// written. Thread-safe.
bool decode_jpeg_yuyv_into(const unsigned char* bytes, size_t size, int width, int height,
                           unsigned char* rows, size_t stride, std::string& error);

// Reads the JPEG file `name` whole and decodes it. On success returns 1 and
// sets width, height and buffer: width * height * 2 bytes of YUYV16 words,
// allocated with new[] and owned by the caller. Returns 0 and leaves the
// out-parameters alone otherwise: a file that cannot be opened or read (the
// trace line of "!ifs"), one larger than kMaxImageFileBytes, or one that does
// not decode (the library's reason as a trace line, then the trace line of
// "parse error!").
int readJpegTiny(const char* name, int* width, int* height, unsigned char** buffer);
// As above, but a failure prints nothing and leaves its reason in `why`.
int readJpegTiny(const char* name, int* width, int* height, unsigned char** buffer,
                 std::string& why);

// Decodes the `size` bytes at `bytes` into `frame`, width x height YUYV16
// words without padding. True when the bytes are such a frame; false on
// anything else (`frame` may then be partly written), whose reason
// decode_jpeg_yuyv gives. Prints nothing. Thread-safe.
bool decodeJpegFrame(const unsigned char* bytes, size_t size, int width, int height,
                     unsigned char* frame);
