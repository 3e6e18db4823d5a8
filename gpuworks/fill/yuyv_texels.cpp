/*
 * Spreads the chroma shared by a pixel pair over both of its texels, so that each texel carries a
 * full colour, and later folds the texels back into pairs.
 */
#include "yuyv_texels.h"

#include "cArray.h"

namespace {

constexpr uint8_t kNoColour = 128;

}  // namespace

void pack_yuyv_texels(const cArray& frame, uint8_t* texels) {
    const int width = frame.dx;
    for (int y = 0; y < frame.dy; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(frame.getOffset(0, y, 0));
        uint8_t* out = texels + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const int e = x & ~1;
            out[4 * x] = row[2 * x];
            // At width 5, x = 3 gives e = 2 and reads byte 7, while x = 4 has its partner outside
            // the row and takes 128.
            out[4 * x + 1] = e + 1 < width ? row[2 * e + 3] : kNoColour;
            out[4 * x + 2] = row[2 * e + 1];
            out[4 * x + 3] = 0;
        }
    }
}

void unpack_yuyv_texels(const uint8_t* texels, cArray& frame) {
    const int width = frame.dx;
    for (int y = 0; y < frame.dy; ++y) {
        uint8_t* row = reinterpret_cast<uint8_t*>(frame.getOffset(0, y, 0));
        const uint8_t* in = texels + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[2 * x] = in[4 * x];
            // If a pair's texels differ in chroma, U comes from the even one and V from the odd
            // one, without averaging.
            row[2 * x + 1] = (x & 1) == 0 ? in[4 * x + 2] : in[4 * x + 1];
        }
    }
}
