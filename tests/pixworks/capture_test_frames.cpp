/*
 * Computes test frames from an index and pixel positions by fixed formulas, so the expected word
 * of a pixel can be worked out again without keeping the frame. Frame makers and word functions
 * share the same colour helpers, which keeps them in step. JPEG frames start as Y, Cb, Cr triples,
 * are compressed and may then lose their Huffman segments. test_frame_index works back from a
 * passed frame's first word to its index.
 */
#include "capture_test_frames.h"

#include "jpeg_in_memory.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

uint8_t yuyv_luma(int index, int x, int y) { return static_cast<uint8_t>((index + x + y) & 0xFF); }
uint8_t yuyv_u(int index, int pair, int y) {
    return static_cast<uint8_t>((3 * index + 7 * pair + y) & 0xFF);
}
uint8_t yuyv_v(int index, int pair, int y) {
    return static_cast<uint8_t>((100 + index + 5 * pair + 2 * y) & 0xFF);
}

// The flat colour of the 16 x 16 block holding pixel (x, y).
struct BlockColour {
    uint8_t y, cb, cr;
};

// The first block holds the index in its luma with neutral chroma: index 30 gives 30 % 28 = 2 and
// luma 32. Other blocks depend on position alone: bx 1, by 2 is (60, 120, 175) in every frame.
BlockColour block_colour(int index, int x, int y) {
    int bx = x / 16;
    int by = y / 16;
    if (bx == 0 && by == 0)
        return {static_cast<uint8_t>(16 + 8 * (index % kJpegIndexPeriod)), 128, 128};
    return {static_cast<uint8_t>(40 + 20 * (bx % 8)), static_cast<uint8_t>(60 + 30 * (by % 5)),
            static_cast<uint8_t>(200 - 25 * (bx % 6))};
}

// Drops the DHT segments (0xFFC4) that precede the first scan.
std::vector<uint8_t> without_huffman_tables(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> kept(bytes, bytes + 2);
    size_t at = 2;
    while (at + 4 <= count && bytes[at] == 0xFF) {
        uint8_t marker = bytes[at + 1];
        // The big-endian length counts its own two bytes but not the marker's: 0x01 0xA2 is 418,
        // so the segment takes 420 bytes.
        size_t length = static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (marker == 0xDA) break;
        if (marker != 0xC4) kept.insert(kept.end(), bytes + at, bytes + at + 2 + length);
        at += 2 + length;
    }
    // From the scan header on, the bytes are copied whole, as entropy-coded data has no marker and
    // length layout to step through.
    kept.insert(kept.end(), bytes + at, bytes + count);
    return kept;
}

}  // namespace

std::vector<uint8_t> yuyv_test_frame(int index, int width, int height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* word = &bytes[(static_cast<size_t>(y) * width + x) * 2];
            word[0] = yuyv_luma(index, x, y);
            // Both pixels of a pair use pair number x / 2, the even one holding U and the odd one
            // V.
            word[1] = (x % 2 == 0) ? yuyv_u(index, x / 2, y) : yuyv_v(index, x / 2, y);
        }
    }
    return bytes;
}

uint16_t yuyv_test_word(int index, int x, int y) {
    uint8_t chroma = (x % 2 == 0) ? yuyv_u(index, x / 2, y) : yuyv_v(index, x / 2, y);
    return static_cast<uint16_t>(yuyv_luma(index, x, y) | chroma << 8);
}

std::vector<uint8_t> encode_ycbcr_jpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                       int quality, bool huffmanTables) {
    JpegEncoding how;
    how.colorSpace = JCS_YCbCr;
    how.quality = quality;
    how.lumaH = 2;
    how.lumaV = 1;
    const std::string encoded = encode_jpeg(pixels.data(), width, height, how);
    const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
    return huffmanTables ? std::vector<uint8_t>(bytes, bytes + encoded.size())
                         : without_huffman_tables(bytes, encoded.size());
}

std::vector<uint8_t> mjpeg_test_frame(int index, int width, int height, bool huffmanTables) {
    // A 4:2:2 coding unit covers 16 x 8 pixels, so at these sizes each coefficient block lies
    // within one flat colour.
    if (width % 16 != 0 || height % 16 != 0) {
        throw std::invalid_argument("mjpeg_test_frame: size not a multiple of 16");
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BlockColour colour = block_colour(index, x, y);
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = colour.y;
            pixel[1] = colour.cb;
            pixel[2] = colour.cr;
        }
    }
    return encode_ycbcr_jpeg(pixels, width, height, 95, huffmanTables);
}

std::vector<uint8_t> mjpeg_camera_frame(int index, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 12345u + static_cast<uint32_t>(index);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Wraps modulo 2^32 and depends on index alone, so a frame comes out the same on each
            // run. The top five bits less 16 give a grain of -16 to 15.
            noise = noise * 1664525u + 1013904223u;
            int grain = static_cast<int>(noise >> 27) - 16;
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            if (x < 16 && y < 16) {
                BlockColour colour = block_colour(index, x, y);
                pixel[0] = colour.y;
                pixel[1] = colour.cb;
                pixel[2] = colour.cr;
                continue;
            }
            double wave = std::sin((x + 3 * index) / 7.0) * std::cos(y / 5.0);
            pixel[0] =
                static_cast<uint8_t>(std::clamp(128 + static_cast<int>(70 * wave) + grain, 0, 255));
            pixel[1] = static_cast<uint8_t>(std::clamp(64 + x * 128 / width + grain / 2, 0, 255));
            pixel[2] = static_cast<uint8_t>(std::clamp(192 - y * 128 / height + grain / 2, 0, 255));
        }
    }
    return encode_ycbcr_jpeg(pixels, width, height, 85, false);
}

namespace {

// A JPEG's full-range samples in the BT.601 video range of YUYV16 frames.
int video_luma(int y) { return static_cast<int>(std::lround(16 + y * 219.0 / 255)); }
int video_chroma(int c) { return static_cast<int>(std::lround(128 + (c - 128) * 224.0 / 255)); }

}  // namespace

uint16_t mjpeg_test_word(int index, int x, int y) {
    BlockColour colour = block_colour(index, x, y);
    return static_cast<uint16_t>(video_luma(colour.y) |
                                 video_chroma(x % 2 == 0 ? colour.cb : colour.cr) << 8);
}

int test_frame_index(const cArray& pixels, bool jpeg) {
    uint16_t word = *reinterpret_cast<const uint16_t*>(pixels.getOffset(0, 0, 0));
    int luma = word & 0xFF;
    if (!jpeg) return luma;
    // Undoes video_luma, then the 16 + 8 * index of the block. Index 5 has file luma 56 and video
    // luma 64, which gives 4.99 and rounds to 5; a luma two too high, 66, gives 5.28 and still
    // rounds to 5.
    double fileLuma = (luma - 16) * 255.0 / 219;
    return static_cast<int>(std::lround((fileLuma - 16) / 8));
}
