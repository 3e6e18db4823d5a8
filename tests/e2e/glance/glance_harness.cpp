/*
 * Runs the viewer as a child process, feeds it items over a socket and reads back what the screen
 * shows. A test constructs Glance, gets the port from its output, connects a Sender and then polls
 * screenshots, comparing them with colours computed here independently of the viewer. Item
 * builders and record_of give tests both well-formed items and raw bytes they can cut or patch.
 * The pixel helpers rest on two tests, clear grey and light frame, which decide what counts as
 * drawn.
 */
#include "glance_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "support/event_items.h"

namespace glance_e2e {

namespace {

// Bytes written to a vector.
class Collected : public BIO {
public:
    std::vector<uint8_t> bytes;
    void write(const void* data, int count) override {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        // Appends, so an item that arrives in several writes ends up as one contiguous record.
        bytes.insert(bytes.end(), from, from + count);
    }
};

// Channels from 48 to 54 count as clear, which leaves room for rounding of the 0.2 grey.
bool is_clear(const XwdImage::Pixel& p) { return near(p, {kClearGrey, kClearGrey, kClearGrey}, 3); }

// Goes by lightness alone, so drawn_box leaves out scene pixels with all channels above 200 as
// well.
bool is_frame(const XwdImage::Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }

uint8_t limited(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Divides by 2^shift rounding towards minus infinity without right-shifting a negative number: -3
// by 1 gives -((3 + 1) >> 1) = -2, where plain division would give -1.
int floor_shift(int value, int shift) {
    return value >= 0 ? value >> shift : -((-value + (1 << shift) - 1) >> shift);
}

}  // namespace

std::string frame_buffer_file() {
    const char* directory = std::getenv("GLANCE_FBDIR");
    return std::string(directory ? directory : ".") + "/Xvfb_screen0";
}

Glance::Glance(std::vector<std::string> arguments) {
    // Looks for the exact word "-port"; its value is left for the program to judge.
    if (std::find(arguments.begin(), arguments.end(), "-port") == arguments.end()) {
        arguments.push_back("-port");
        arguments.push_back("0");
    }
    program = std::make_unique<ChildProcess>(GLANCE_BINARY, arguments);
}

int Glance::port() {
    // Only a port above 0 is remembered, so a call that timed out waits again the next time.
    if (listening > 0) return listening;
    if (!program->waitForOutput(" listen port\n", 1, kLimit)) return -1;
    const std::string out = program->output();
    const size_t tag = out.find(" listen port\n");
    const size_t start = out.rfind('\n', tag);
    // The number opens its line, so the text is taken from just after the preceding newline, or
    // from the start of the output if there is none. The length passed may reach past the number,
    // but atoi stops at the first non-digit.
    listening = std::atoi(out.substr(start == std::string::npos ? 0 : start + 1, tag).c_str());
    return listening;
}

int Glance::count(const std::string& text) const {
    const std::string out = program->output();
    int found = 0;
    // The search resumes one character after each hit, so overlapping hits count too. An empty
    // text would match at every position.
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
    return found;
}

Sender::Sender(int port) : socket("127.0.0.1", port) {}

void Sender::send(const psv& item) { item.write(&socket); }

void Sender::sendBytes(const std::vector<uint8_t>& bytes) {
    socket.write(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<uint8_t> record_of(const psv& item) {
    Collected collected;
    // The same write that Sender::send makes on its socket, so sending these bytes with sendBytes
    // is equal to sending the item.
    item.write(&collected);
    return collected.bytes;
}

psv video_header(int width, int height) {
    psv header = make_header(width, height, "CPU::u_1x16");
    header.declare("VideoFormat", std::string("YUYV16"), true);
    return header;
}

psv flat_video_frame(int width, int height, uint8_t Y, uint8_t U, uint8_t V) {
    cArray data(Ushort, width, height, 1);
    uint8_t* bytes = static_cast<uint8_t*>(data.getOffset(0, 0, 0));
    // Each row starts a pair: Y U of its even pixels, Y V of its odd ones.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Two bytes per element with rows packed without padding: in a 64 wide frame, pixel
            // (1, 1) starts at byte 2 * 65 = 130.
            uint8_t* pixel = bytes + 2 * (y * width + x);
            pixel[0] = Y;
            // Parity is that of the column, not of a running index, so with an odd width each row
            // still begins with U.
            pixel[1] = x % 2 == 0 ? U : V;
        }
    }
    psv item = make_item(CT_DATA);
    item.declare("data", data, true);
    return item;
}

XwdImage::Pixel shown_colour(int Y, int U, int V) {
    const int u = U - 128, v = V - 128;
    // For Y 200, U 60, V 90, u is -68 and v is -38: red is 200 - 57 = 143, green 200 + 54 = 254,
    // and blue 200 - 138 = 62, as -8772 / 64 is floored from -137.06.
    return {limited(Y + floor_shift(3 * v, 1)), limited(Y - floor_shift(3 * u + 6 * v, 3)),
            limited(Y + floor_shift(129 * u, 6))};
}

int shown_grey(uint16_t sample, int window, int level) {
    // A window of 0 would divide by zero; scale 1 instead makes a step at the level: one sample
    // below gives 0, one above gives 255.
    const float scale = window == 0 ? 1.0f : static_cast<float>(1.0 / window);
    const float t = static_cast<float>(int64_t{sample} - 32768 - level) * scale;
    const double d = (static_cast<double>(t) + 0.5) * 65535.0;
    // Clamped before the cast, since converting an out-of-range double to int is undefined. With
    // window 1000 and level 0, sample 33018 gives t 0.25 and 49151 here, which the next line
    // rounds to 191.
    const int shown = d <= 0 ? 0 : d >= 65535 ? 65535 : static_cast<int>(d);
    return (shown * 255 + 32767) / 65535;
}

bool near(const XwdImage::Pixel& a, const XwdImage::Pixel& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string describe(const XwdImage::Pixel& p) {
    std::ostringstream text;
    // The casts make the channels print as numbers; a stream writes 8-bit values as characters.
    text << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ")";
    return text.str();
}

bool centre_shows(const XwdImage& image, const XwdImage::Pixel& colour) {
    return near(image.at(kWindowWidth / 2, kWindowHeight / 2), colour);
}

Extent centre_extent(const XwdImage& image) {
    Extent extent;
    const int cx = kWindowWidth / 2, cy = kWindowHeight / 2;
    // The Extent returned here is all -1, for which width() and height() give 1, not 0.
    if (is_clear(image.at(cx, cy))) return extent;
    extent.left = extent.right = cx;
    extent.top = extent.bottom = cy;
    while (extent.left > 30 && !is_clear(image.at(extent.left - 1, cy))) --extent.left;
    // Walks outwards from the centre and stops at the first clear pixel, so separate shapes
    // further out are not included. The 30 pixel margin keeps the walk off the frame; a picture
    // that fills the window gives 30 to 994 across.
    while (extent.right < kWindowWidth - 30 && !is_clear(image.at(extent.right + 1, cy)))
        ++extent.right;
    while (extent.top > 30 && !is_clear(image.at(cx, extent.top - 1))) --extent.top;
    while (extent.bottom < kWindowHeight - 30 && !is_clear(image.at(cx, extent.bottom + 1)))
        ++extent.bottom;
    return extent;
}

Extent drawn_box(const XwdImage& image) {
    Extent box;
    // Inside the frame, which runs 20 pixels in from the window's edges.
    for (int y = 30; y < kWindowHeight - 30; ++y) {
        for (int x = 30; x < kWindowWidth - 30; ++x) {
            const XwdImage::Pixel& p = image.at(x, y);
            if (is_clear(p) || is_frame(p)) continue;
            // Rows are visited from the top, so the first hit fixes the top and the latest one the
            // bottom, but columns must be compared on every row. The -1 start values mark that
            // nothing was found yet, and stay if nothing is.
            if (box.left < 0 || x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            if (box.top < 0) box.top = y;
            box.bottom = y;
        }
    }
    return box;
}

void write_ppm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    // The length comes from rgb, not from the header's size, so callers must pass width * height *
    // 3 bytes.
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

std::string sending_stage(const std::vector<std::string>& steps, int port,
                          const std::string& members) {
    // The sender's settings come first and the caller's members after them, so members must be
    // complete setting text for the other steps.
    return runner_harness::stage_block({PIXWORKS_LIBRARY, TEST_STEPS_LIBRARY}, steps,
                                       "  struct sender { string host = \"127.0.0.1\" int port = " +
                                           std::to_string(port) + " }\n" + members);
}

}  // namespace glance_e2e
