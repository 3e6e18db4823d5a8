// The XWD reader on files made here: both byte orders of the header and of
// the pixels, 24 and 32 bits a pixel, and files it must refuse.
#include "xwd_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two byte orders are separate settings, since a file may mix them.
struct Layout {
    bool bigEndianHeader;
    bool lsbFirstPixels;
    int bits;
};

// Big-endian shifts run 24, 16, 8, 0, so 7 is appended as 0 0 0 7; otherwise they run upwards and
// give 7 0 0 0.
void put32(std::vector<uint8_t>& bytes, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// A 3 x 2 file whose pixel (x, y) is (10 x + y, 20 + y, 200 - x), red in bits
// 16 to 23; rows padded to a multiple of 4 bytes, two colour-map entries and a
// window name.
std::vector<uint8_t> file_of(const Layout& layout) {
    const int width = 3, height = 2, pixelBytes = layout.bits / 8;
    // At 24 bits a row of 9 bytes grows to 12; at 32 bits it is 12 already, so only the 24-bit
    // layouts exercise padding.
    const int line = (width * pixelBytes + 3) / 4 * 4;
    const std::string name = "viewer";
    // 25 fields of 4 bytes, then "viewer" and its terminating zero: 107. A reader that took the
    // header for a fixed 100 bytes would start the pixels too early.
    const uint32_t headerSize = 100 + static_cast<uint32_t>(name.size()) + 1;
    // The order must match the positions in the reader's Field enum: the pixel byte order is entry
    // 7, the bits a pixel entry 11, the number of colour-map entries entry 19.
    const uint32_t fields[25] = {headerSize,
                                 7,
                                 2,
                                 24,
                                 width,
                                 height,
                                 0,
                                 layout.lsbFirstPixels ? 0u : 1u,
                                 32,
                                 0,
                                 32,
                                 static_cast<uint32_t>(layout.bits),
                                 static_cast<uint32_t>(line),
                                 4,
                                 0xFF0000,
                                 0xFF00,
                                 0xFF,
                                 8,
                                 256,
                                 2,
                                 width,
                                 height,
                                 0,
                                 0,
                                 0};
    std::vector<uint8_t> bytes;
    for (uint32_t f : fields) put32(bytes, f, layout.bigEndianHeader);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    // The filler is not zero and no expected channel equals it, so colour-map bytes taken for
    // pixels show up as a mismatch.
    bytes.insert(bytes.end(), 2 * 12, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel (2, 1) is (21, 21, 198), which packs to 0x1515C6.
            const uint32_t value =
                uint32_t(10 * x + y) << 16 | uint32_t(20 + y) << 8 | uint32_t(200 - x);
            for (int i = 0; i < pixelBytes; ++i) {
                // That pixel is written C6 15 15 with the least significant byte first and 15 15
                // C6 the other way; at 32 bits a zero byte stands at the most significant end.
                const int shift = layout.lsbFirstPixels ? 8 * i : 8 * (pixelBytes - 1 - i);
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
        }
        bytes.insert(bytes.end(), static_cast<size_t>(line - width * pixelBytes), 0);
    }
    return bytes;
}

TEST(XwdImage, ReadsEveryLayoutOfATrueColourPixmap) {
    const Layout layouts[] = {{true, true, 32},
                              {false, true, 32},
                              {true, false, 32},
                              {true, true, 24},
                              {false, false, 24}};
    for (const Layout& layout : layouts) {
        // The trace reads like "0132": little-endian header, least significant byte first, 32
        // bits.
        SCOPED_TRACE(std::to_string(layout.bigEndianHeader) +
                     std::to_string(layout.lsbFirstPixels) + std::to_string(layout.bits));
        const XwdImage image = parse_xwd(file_of(layout), "test.xwd");
        // The sizes are asserted, not just expected, because at() indexes the pixels without a
        // bounds check.
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const XwdImage::Pixel expected{static_cast<uint8_t>(10 * x + y),
                                               static_cast<uint8_t>(20 + y),
                                               static_cast<uint8_t>(200 - x)};
                EXPECT_EQ(image.at(x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(XwdImage, RefusesFilesThatAreNoSuchPixmapNamingThem) {
    std::vector<uint8_t> cut = file_of({true, true, 32});
    // The whole file is 107 + 24 + 2 * 12 = 155 bytes, so losing one is enough for refusal.
    cut.pop_back();
    std::vector<uint8_t> version = file_of({true, true, 32});
    // In a big-endian header the low byte of field n is at 4n + 3: byte 7 belongs to the version,
    // 11 to the format and 47 to the bits a pixel.
    version[7] = 6;
    std::vector<uint8_t> bitmap = file_of({true, true, 32});
    bitmap[11] = 1;  // XYPixmap
    std::vector<uint8_t> sixteen = file_of({true, true, 32});
    sixteen[47] = 16;
    // Here `why` is a fragment to look for in the message, not its full wording. The 40-byte case
    // falls short of the 100 header bytes and is refused before its version is read.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"cut short", cut, "cut short"},
        {"another version", version, "version 7"},
        {"no ZPixmap", bitmap, "ZPixmap"},
        {"16 bits a pixel", sixteen, "bits a pixel"},
        {"too short for a header", std::vector<uint8_t>(40, 0), "header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_xwd(c.bytes, "shot.xwd");
            // This failure does not stop the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const char* text) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the message begins with the name passed in.
            EXPECT_EQ(std::string(text).rfind("shot.xwd: ", 0), 0u) << text;
            EXPECT_NE(std::string(text).find(c.why), std::string::npos) << text;
        }
    }
}

}  // namespace
