/*
 * Turns the bytes of an XWD dump into an RGB image. The file is loaded whole, then parsed in a
 * fixed order: the header's byte order is settled first, because the other fields are decoded with
 * it, and format and sizes are checked before a pixel is touched. Each pixel is assembled into one
 * integer and split by the header's masks. Refusals leave as a thrown C string, not a
 * std::exception.
 */
#include "xwd_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int kHeaderFields = 25;
constexpr uint32_t kVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kLsbFirst = 0;
constexpr int kColourBytes = 12;

// Header fields by position.
enum Field {
    kHeaderSize = 0,
    kFileVersion = 1,
    kPixmapFormat = 2,
    kPixmapWidth = 4,
    kPixmapHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColours = 19,
};

// The text is static so that the thrown pointer outlives the unwinding; the next refusal on the
// same thread overwrites it.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    static thread_local std::string text;
    text = name + ": " + why;
    throw text.c_str();
}

// The index counts 32-bit fields, so field 5 is bytes 20 to 23. Bounds are the caller's duty.
uint32_t field(const std::vector<uint8_t>& bytes, int index, bool bigEndian) {
    const uint8_t* p = bytes.data() + 4 * index;
    return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

// The channel of `value` under `mask`, as 8 bits.
uint8_t channel(uint32_t value, uint32_t mask) {
    // Without a set bit the search for the lowest one would not end properly.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    uint32_t bits = mask >> shift;
    int width = 0;
    while ((bits >> width) & 1) ++width;
    const uint32_t v = (value & mask) >> shift;
    // A wide channel keeps its top 8 bits; a narrow one is shifted up, so 31 under a 5-bit mask
    // gives 248, not 255.
    return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

}  // namespace

XwdImage parse_xwd(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (bytes.size() < 4 * kHeaderFields) refuse(name, "shorter than an XWD header");
    // Only one byte order can yield 7: the bytes 0 0 0 7 read the other way are 0x07000000.
    const bool bigEndian = field(bytes, kFileVersion, true) == kVersion;
    if (!bigEndian && field(bytes, kFileVersion, false) != kVersion)
        refuse(name, "no XWD file of version 7");
    auto get = [&](Field f) { return field(bytes, f, bigEndian); };
    if (get(kPixmapFormat) != kZPixmap) refuse(name, "not a ZPixmap");
    const uint32_t bits = get(kBitsPerPixel);
    if (bits != 24 && bits != 32) refuse(name, "neither 24 nor 32 bits a pixel");
    const uint64_t width = get(kPixmapWidth), height = get(kPixmapHeight),
                   line = get(kBytesPerLine);
    // These limits keep line * height below 2^48, so the 64-bit sum checked below cannot wrap.
    if (width == 0 || height == 0 || width > 65536 || height > 65536 || line < width * (bits / 8))
        refuse(name, "sizes that do not fit together");
    const uint64_t start = uint64_t{get(kHeaderSize)} + uint64_t{get(kColours)} * kColourBytes;
    if (start + line * height > bytes.size()) refuse(name, "cut short");
    XwdImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(width * height);
    const bool lsbFirst = get(kByteOrder) == kLsbFirst;
    const uint32_t red = get(kRedMask), green = get(kGreenMask), blue = get(kBlueMask);
    const size_t pixelBytes = bits / 8;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes.data() + start + y * line;
        for (uint64_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * pixelBytes;
            uint32_t value = 0;
            for (size_t i = 0; i < pixelBytes; ++i) {
                // Takes the least significant byte first: p[2] for i = 0 in a 24-bit pixel stored
                // most significant byte first.
                const uint32_t byte = p[lsbFirst ? i : pixelBytes - 1 - i];
                value |= byte << (8 * i);
            }
            image.pixels[y * width + x] = {channel(value, red), channel(value, green),
                                           channel(value, blue)};
        }
    }
    return image;
}

XwdImage read_xwd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(path, "cannot be opened");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return parse_xwd(bytes, path);
}
