#pragma once

#include <cstdint>

// The video format of a capture device, in the fields of the platform record
// the capture step was first written against (BITMAPINFOHEADER). A backend
// fills what its platform knows and leaves the rest 0. biCompression holds a
// four-character code, first character in the low byte.
struct VideoFormatRecord {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

constexpr uint32_t four_character_code(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The two codings the capture step takes: YUY2 (bytes Y0, U, Y1, V per pixel
// pair, 16 bits per pixel) and motion JPEG (one JPEG image per frame).
constexpr uint32_t kCodeYUY2 = four_character_code('Y', 'U', 'Y', '2');
constexpr uint32_t kCodeMJPG = four_character_code('M', 'J', 'P', 'G');

// Trace lines of the record: the title "BITMAPINFOHEADER", then one line per
// field with the tag "bih-> " + field name, and after biCompression its four
// characters (unprintable ones as '.').
void printBitmapInfoHeader(const VideoFormatRecord& record);
