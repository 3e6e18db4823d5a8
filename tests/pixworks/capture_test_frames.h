#pragma once

// Frames of the synthetic capture source. Every frame carries its index, so a
// test can tell which frame a step passed on: a YUY2 frame exactly (the word
// at (0, 0) holds index % 256 in its low byte), a motion-JPEG frame in the
// luma of its top-left 16 x 16 block (index % 28). Motion-JPEG frames are
// made of flat 16 x 16 blocks, YCbCr 4:2:2 as cameras send them, so they
// decode to their block colours within kJpegTolerance.

#include <cstdint>
#include <vector>

#include "cArray.h"

constexpr int kJpegTolerance = 2;
constexpr int kJpegIndexPeriod = 28;

// The bytes Y0, U, Y1, V of a width x height YUY2 frame.
std::vector<uint8_t> yuyv_test_frame(int index, int width, int height);
// The YUYV16 word of pixel (x, y) of that frame.
uint16_t yuyv_test_word(int index, int x, int y);

// A baseline JPEG of width x height (multiples of 16) encoded by
// libjpeg-turbo; without Huffman tables when `huffmanTables` is false, as
// motion-JPEG frames come from many cameras.
std::vector<uint8_t> mjpeg_test_frame(int index, int width, int height, bool huffmanTables);
// The YUYV16 word that pixel (x, y) of that frame decodes to (each byte
// within kJpegTolerance): its block colour in the video range of YUYV16.
uint16_t mjpeg_test_word(int index, int x, int y);

// A camera-like motion-JPEG frame without Huffman tables: grain and waves,
// quality 85, the index block as in mjpeg_test_frame (benchmarks).
std::vector<uint8_t> mjpeg_camera_frame(int index, int width, int height);
// Width x height pixels of Y, Cb, Cr bytes as a baseline 4:2:2 JPEG.
std::vector<uint8_t> encode_ycbcr_jpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                       int quality, bool huffmanTables);

// The index a passed frame carries (YUY2: modulo 256, JPEG: modulo 28).
int test_frame_index(const cArray& pixels, bool jpeg);
