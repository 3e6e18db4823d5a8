/*
 * Moves luma between interleaved 16-bit pixels and a dense float matrix, so that filters work on
 * floats while the chroma stays in the frame. Frame rows are found through getOffset, matrix rows
 * at y times the width.
 */
#include "luma_matrix.h"

#include "box_filters.h"
#include "cArray.h"
#include "invariant.h"

namespace {

uint8_t* row_bytes(const cArray& frame, int y) {
    return reinterpret_cast<uint8_t*>(frame.getOffset(0, y, 0));
}

}  // namespace

void read_luma(const cArray& frame, Matrix<float>& image) {
    image.resizeKeep(frame.dy, frame.dx);
    for (int y = 0; y < frame.dy; ++y) {
        const uint8_t* row = row_bytes(frame, y);
        float* out = image.data + static_cast<size_t>(y) * frame.dx;
        for (int x = 0; x < frame.dx; ++x) out[x] = row[2 * x];
    }
}

void read_low_passed_luma(const cArray& frame, Matrix<float>& image, int rounds) {
    read_luma(frame, image);
    for (int round = 0; round < rounds; ++round) lowPass(image, 3);
}

void write_luma(const Matrix<float>& image, cArray& frame) {
    // The loops below follow the frame's shape, so a smaller image would be read past its end.
    INVARIANT(image.rows == frame.dy && image.cols == frame.dx);
    INVARIANT(frame.type == Ushort);
    // Byte 2x is the low byte only in this byte order; pixel 0x80FF with value 16.9 becomes
    // 0x8010, its chroma 0x80 kept.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the luma is the low byte of a pixel");
    const int width = frame.dx;
    for (int y = 0; y < frame.dy; ++y) {
        // Whole pixels, luma in the low byte, so that rows vectorise.
        uint16_t* row = reinterpret_cast<uint16_t*>(frame.getOffset(0, y, 0));
        const float* in = image.data + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<uint16_t>((row[x] & 0xFF00u) | truncated_byte(in[x]));
    }
}

// The reference points into the frame, so assigning to it changes the pixel.
uint8_t& luma_at(cArray& frame, int x, int y) { return row_bytes(frame, y)[2 * x]; }
