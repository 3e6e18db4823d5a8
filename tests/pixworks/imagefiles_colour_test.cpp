// The colour conversion steps crgb, cyuv, c3f and c3t1 as run drives them:
// their conversion tables, the header edits, and the checks of the incoming
// frame before any pixel is read.
#include <cstdint>
#include <string>
#include <vector>

#include "handles.h"
#include "pixworks/steps/colour_rows.h"
#include "pixworks_fixture.h"

namespace {

// Ties a step name to the element type and count its frames need. A c3t1 row of 5 pixels is 15
// bytes, while a crgb row of 4 pixels is 4 words.
struct Conversion {
    const char* step;
    eMode inMode;
    int perPixel;  // input elements per pixel
    eMode outMode;
};

const Conversion kCrgb{"crgb", fmt::u_1x16, 1, fmt::u_1x8};
const Conversion kCyuv{"cyuv", fmt::u_1x8, 3, fmt::u_1x16};
const Conversion kC3f{"c3f", fmt::u_1x16, 1, fmt::u_1x16};
const Conversion kC3t1{"c3t1", fmt::u_1x8, 3, fmt::u_1x16};

// YUYV16 words from their bytes: Y0 U Y1 V ...
std::vector<int> yuyv(const std::vector<int>& bytes) {
    std::vector<int> words;
    // The first byte of each pair becomes the low byte of the word, so 16, 128 gives 16 + 128 *
    // 256 = 32784. A trailing single byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(bytes[i] | (bytes[i + 1] << 8));
    return words;
}

// Runs one frame of `width` x 1 pixels, whose input elements are `in`, through
// the step; returns the elements of the frame it passed on.
std::vector<int> convert(const Conversion& c, int width, const std::vector<int>& in, psv header) {
    StepUnderTest step(pixworks(), c.step);
    TestFrame frame(c.inMode, width, 1);
    // The list must hold at least width * perPixel values, since the loop reads that many without
    // looking at its length.
    for (int x = 0; x < width * c.perPixel; ++x) {
        if (c.inMode == fmt::u_1x8) {
            frame.at<uint8_t>(x, 0) = static_cast<uint8_t>(in[x]);
        } else {
            frame.at<uint16_t>(x, 0) = static_cast<uint16_t>(in[x]);
        }
    }
    std::vector<int> out;
    // The header goes in before the frame, because the step takes the announced size and options
    // from it. Both calls run inside the capture to keep the steps' printing out of the test log.
    stdout_of([&] {
        step.put(header);
        step.putCopy(frame.item());
    });
    std::vector<const PassedItem*> frames = step.out.ofType(CT_DATA);
    // Returning the empty list here keeps the code below from indexing a frame that never came;
    // the caller's comparison then fails as well, under the name of its case.
    if (frames.size() != 1 || !frames[0]->hasPixels) {
        ADD_FAILURE() << c.step << " passed no frame";
        return out;
    }
    const cArray& pixels = frames[0]->pixels;
    // Byte output is RGB with three elements to a pixel; 16-bit output has one word to a pixel.
    int elements = c.outMode == fmt::u_1x8 ? 3 * width : width;
    for (int x = 0; x < elements; ++x) {
        out.push_back(c.outMode == fmt::u_1x8 ? sample_at<uint8_t>(pixels, x, 0)
                                              : sample_at<uint16_t>(pixels, x, 0));
    }
    return out;
}

psv header_for(const Conversion& c, int width) {
    return make_header(width, 1, c.inMode == fmt::u_1x8 ? "CPU::u_1x8" : "CPU::u_1x16");
}

psv with_colour(psv header, int color) {
    set_group_int(header, "c3f", "color", color);
    return header;
}

}  // namespace

TEST(ColourConversion, ConvertsByTheTablesOfEachStep) {
    struct Case {
        const char* name;
        Conversion conversion;
        int width;
        std::vector<int> in;
        std::vector<int> expected;
        int color;  // c3f only; -100: no block "c3f"
    };
    // Cannot be -1, because -1 is itself a colour value under test.
    const int kNoBlock = -100;
    // The crgb values follow from luma (Y - 16) * 1.164: Y 235 gives 254.9, cut to 254. In the odd
    // row the last pixel has Y 81 and U 90, and its absent V counts as 128, so R is 75.66, G is
    // 75.66 + 38 * 0.391 = 90.5 and B falls below zero: 75, 90, 0. The c3f and c3t1 words are
    // 32768 plus the value, so luma 10 gives 32778. A c3t1 value is the length of the RGB vector,
    // cut to a whole number: 3, 4, 0 gives 5 and white gives 441.
    const Case cases[] = {
        {"crgb: Y 16, neutral chroma is black",
         kCrgb,
         2,
         yuyv({16, 128, 16, 128}),
         {0, 0, 0, 0, 0, 0},
         0},
        {"crgb: Y 235 truncates to 254",
         kCrgb,
         2,
         yuyv({235, 128, 235, 128}),
         {254, 254, 254, 254, 254, 254},
         0},
        {"crgb: Y 255 is limited to 255",
         kCrgb,
         2,
         yuyv({255, 128, 255, 128}),
         {255, 255, 255, 255, 255, 255},
         0},
        {"crgb: Y 81, U 90, V 240 is red",
         kCrgb,
         2,
         yuyv({81, 90, 81, 240}),
         {254, 0, 0, 254, 0, 0},
         0},
        {"crgb: each pair takes its own chroma",
         kCrgb,
         4,
         yuyv({81, 90, 81, 240, 16, 128, 16, 128}),
         {254, 0, 0, 254, 0, 0, 0, 0, 0, 0, 0, 0},
         0},
        {"crgb: the last pixel of an odd row has no V",
         kCrgb,
         3,
         yuyv({81, 90, 81, 240, 81, 90}),
         {254, 0, 0, 254, 0, 0, 75, 90, 0},
         0},
        {"cyuv: black", kCyuv, 2, {0, 0, 0, 0, 0, 0}, yuyv({16, 128, 16, 128}), 0},
        {"cyuv: white", kCyuv, 2, {255, 255, 255, 255, 255, 255}, yuyv({234, 128, 234, 128}), 0},
        {"cyuv: red takes U on even, V on odd pixels",
         kCyuv,
         2,
         {255, 0, 0, 255, 0, 0},
         yuyv({81, 90, 81, 239}),
         0},
        {"cyuv: chroma is sampled, not averaged",
         kCyuv,
         2,
         {255, 0, 0, 0, 0, 0},
         yuyv({81, 90, 16, 128}),
         0},
        {"cyuv: the last pixel of an odd row carries U",
         kCyuv,
         3,
         {255, 0, 0, 255, 0, 0, 255, 0, 0},
         yuyv({81, 90, 81, 239, 81, 90}),
         0},
        {"c3f: colour 0 is luma", kC3f, 2, yuyv({10, 20, 30, 40}), {32778, 32798}, 0},
        {"c3f: colour 1 is the pair's V", kC3f, 2, yuyv({10, 20, 30, 40}), {32808, 32808}, 1},
        {"c3f: colour 2 is the pair's U", kC3f, 2, yuyv({10, 20, 30, 40}), {32788, 32788}, 2},
        {"c3f: colour -1 is U as well", kC3f, 2, yuyv({10, 20, 30, 40}), {32788, 32788}, -1},
        {"c3f: no block c3f extracts luma",
         kC3f,
         2,
         yuyv({10, 20, 30, 40}),
         {32778, 32798},
         kNoBlock},
        {"c3f: colour 1 on an odd row's last pixel is neutral",
         kC3f,
         3,
         yuyv({10, 20, 30, 40, 50, 60}),
         {32808, 32808, 32896},
         1},
        {"c3t1: magnitudes",
         kC3t1,
         5,
         {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 3, 4, 0},
         {32768, 33023, 33023, 33209, 32773},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv header = header_for(c.conversion, c.width);
        // Comparing with a std::string compares the text; two const char pointers would compare
        // addresses.
        if (c.conversion.step == std::string("c3f") && c.color != kNoBlock)
            header = with_colour(header, c.color);
        EXPECT_EQ(convert(c.conversion, c.width, c.in, header), c.expected);
    }
}

TEST(ColourConversion, HeadersPassOnWithTheFormatAndVideoMarkOfTheOutput) {
    struct Case {
        const char* name;
        const char* step;
        const char* given;  // "dataFormat" of the header, null: none
        bool withVideo;
        const char* format;  // expected "dataFormat", null: none
        const char* video;   // expected "VideoFormat", null: none
    };
    const Case cases[] = {
        {"crgb drops the video mark", "crgb", "CPU::u_1x16", true, "CPU::u_1x8", nullptr},
        {"crgb adds no format", "crgb", nullptr, false, nullptr, nullptr},
        {"cyuv always marks video", "cyuv", nullptr, false, nullptr, "YUYV16"},
        {"cyuv replaces a video mark", "cyuv", "CPU::u_1x8", true, "CPU::u_1x16", "YUYV16"},
        {"c3f drops the video mark", "c3f", "CPU::u_1x16", true, "CPU::u_1x16", nullptr},
        {"c3t1 keeps the video mark", "c3t1", "CPU::u_1x8", true, "CPU::u_1x16", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), c.step);
        psv header = make_header(4, 2, c.given);
        // The value "other" differs from "YUYV16", so a mark that was replaced can be told from
        // one that was merely kept.
        if (c.withVideo) header.declare("VideoFormat", std::string("other"), true);
        std::string output = stdout_of([&] { step.put(header); });
        // Must be an ASSERT, as the next line takes the first header without looking whether there
        // is one.
        ASSERT_EQ(step.out.count(CT_HEADER), 1);
        const psv& passed = step.out.ofType(CT_HEADER)[0]->item;
        EXPECT_EQ(passed.isFound("dataFormat"), c.format != nullptr);
        if (c.format != nullptr) {
            EXPECT_EQ(passed["dataFormat"].rString(), c.format);
        }
        EXPECT_EQ(passed.isFound("VideoFormat"), c.video != nullptr);
        if (c.video != nullptr) {
            EXPECT_EQ(passed["VideoFormat"].rString(), c.video);
        }
        // The width in the header stays in pixels, even for crgb, whose output rows hold three
        // bytes for each of them.
        EXPECT_EQ(passed["dataX"].rInt(), 4);
        if (c.step == std::string("c3t1")) {
            EXPECT_NE(output.find("CpuRGB2u16::in::"), std::string::npos);
            EXPECT_NE(output.find("CpuRGB2u16::out::"), std::string::npos);
        }
    }
}

TEST(ColourConversion, C3fBlockWithoutColourEndsTheSetUp) {
    StepUnderTest step(pixworks(), "c3f");
    psv header = make_header(4, 2, "CPU::u_1x16");
    // The block exists but lacks "color". That is an error, unlike a header with no block "c3f" at
    // all, which selects luma.
    set_group_int(header, "c3f", "other", 1);
    EXPECT_EQ(thrown_by([&] { step.put(header); }), "[color] not found");
    // The exception has to come before the header is handed on, so later steps never see a set-up
    // that failed.
    EXPECT_EQ(step.out.passed.size(), 0u);
}

TEST(ColourConversion, FramesOfAnotherTypeOrTooSmallAreRefusedBeforeAnyPixelIsRead) {
    struct Case {
        const char* name;
        Conversion conversion;
        eMode frameMode;
        int frameWidth;  // elements
        int frameHeight;
    };
    // The header announces 4 x 2 pixels for each case, so cyuv and c3t1 need 12 bytes in a row and
    // crgb and c3f need 4 words. The third case is one byte short of that, the fifth has one row
    // instead of two, and the first, fourth and last have the wrong element type.
    const Case cases[] = {
        {"cyuv given 16-bit samples", kCyuv, fmt::u_1x16, 12, 2},
        {"cyuv given RGB rows one third too narrow", kCyuv, fmt::u_1x8, 4, 2},
        {"c3t1 given RGB rows one byte short", kC3t1, fmt::u_1x8, 11, 2},
        {"crgb given bytes", kCrgb, fmt::u_1x8, 12, 2},
        {"crgb given too few rows", kCrgb, fmt::u_1x16, 4, 1},
        {"c3f given floats", kC3f, fmt::f_1x32, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), c.conversion.step);
        TestFrame frame(cpu_layout(c.frameMode).element, c.frameWidth, c.frameHeight);
        // The address identifies the array the frame holds now; a step that takes a frame over
        // swaps it for another.
        cArray* before = &frame.pixels();
        psv header = header_for(c.conversion, 4);
        // header_for announces a single row, so the height is raised here to the 2 rows that the
        // cases are measured against.
        header["dataY"].rInt() = 2;
        std::string text;
        stdout_of([&] {
            // Stands outside thrown_by on purpose: the header is valid and must be accepted, so
            // the text caught below can only come from the frame.
            step.put(header);
            text = thrown_by([&] { step.putCopy(frame.item()); });
        });
        EXPECT_NE(text.find("frame of handle"), std::string::npos) << text;
        EXPECT_EQ(&frame.pixels(), before) << "the refused frame was exchanged";
        EXPECT_EQ(step.out.count(CT_DATA), 0);
    }
}

TEST(ColourConversion, TakesTheFrameOverByExchangeAndHandsOnItsOwnTexture) {
    StepUnderTest step(pixworks(), "crgb");
    TestFrame frame(fmt::u_1x16, 4, 2);
    // Each word is 32784, black with neutral chroma. Being nonzero, it lets the zero check below
    // tell the step's former buffer from the one that was sent.
    frame.fill<uint16_t>([](int x, int y) { return static_cast<uint16_t>(16 | (128 << 8)); });
    cArray* received = &frame.pixels();
    stdout_of([&] {
        step.putCopy(make_header(4, 2, "CPU::u_1x16"));
        step.putCopy(frame.item());
    });
    // The frame now holds a different array, which shows that the step exchanged buffers and did
    // not copy the pixels.
    EXPECT_NE(&frame.pixels(), received);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(frame.at<uint16_t>(x, 1), 0) << "the step's former buffer is zero";
    ASSERT_EQ(step.out.count(CT_DATA), 1);
    const PassedItem& passed = *step.out.ofType(CT_DATA)[0];
    EXPECT_NE(passed.handle, frame.handle());
    // 4 pixels of three bytes each.
    EXPECT_EQ(passed.pixels.dx, 12);
    EXPECT_EQ(passed.pixels.type, Uchar);
}

TEST(ColourConversion, C3t1PrintsTheIncomingArrayAndTheWidthForEachFrame) {
    StepUnderTest step(pixworks(), "c3t1");
    TestFrame frame(fmt::u_1x8, 5, 2);
    // The header is put in a capture of its own, so that the exact comparison below sees just what
    // the frame makes the step print.
    stdout_of([&] { step.putCopy(make_header(5, 2, "CPU::u_1x8")); });
    std::string output = stdout_of([&] { step.putCopy(frame.item()); });
    // The first number counts array elements, 5 pixels * 3 bytes = 15, while the last is the width
    // in pixels.
    EXPECT_EQ(output,
              "             15 view0->getX()\n              2 view0->getY()\n              5 W\n");
}

namespace {

uint8_t formula_byte(double value) {
    // Limits come before the cast, since converting a float outside 0 to 255 to uint8_t is
    // undefined. The cast then drops the fraction: 254.9 becomes 254, and -0.5 has already become
    // 0.
    float f = static_cast<float>(value);
    if (f > 255.0f) f = 255.0f;
    if (f < 0.0f) f = 0.0f;
    return static_cast<uint8_t>(f);
}

}  // namespace

// Every (U, Y) and (V, Y) pair, and all lumas for a grid of (U, V).
TEST(ColourRows, YuyvToRgbFollowsTheFormulaForEveryLumaAndChroma) {
    std::vector<std::pair<int, int>> chroma;
    // Pairs c with 255 - c, so 256 entries bring in every U and every V value once. The grid below
    // adds 16 x 16 combinations, because 255 is 15 * 17 and both ends are met.
    for (int c = 0; c < 256; ++c) chroma.emplace_back(c, 255 - c);
    for (int u = 0; u < 256; u += 17) {
        for (int v = 0; v < 256; v += 17) chroma.emplace_back(u, v);
    }
    // 512 pixels: two bytes each as YUYV, three each as RGB.
    std::vector<uint8_t> row(2 * 256 * 2);
    std::vector<uint8_t> rgb(3 * 256 * 2);
    for (const auto& [u, v] : chroma) {
        for (int y = 0; y < 256; ++y) {
            uint8_t* pair = &row[4 * y];
            pair[0] = static_cast<uint8_t>(y);
            pair[1] = static_cast<uint8_t>(u);
            // The second luma runs downwards. Since 255 - y never equals y, the two pixels of a
            // pair always differ, and a conversion that mixed them up would be noticed.
            pair[2] = static_cast<uint8_t>(255 - y);
            pair[3] = static_cast<uint8_t>(v);
        }
        yuyv_row_to_rgb(row.data(), rgb.data(), 512);
        for (int x = 0; x < 512; ++x) {
            // Pixel x belongs to pair x / 2, whose lumas lie at bytes 0 and 2. Pixel 5 thus reads
            // byte 4 * 2 + 2 = 10.
            const double luma = (row[4 * (x / 2) + 2 * (x % 2)] - 16) * 1.164;
            const uint8_t expected[3] = {formula_byte((v - 128) * 1.596 + luma),
                                         formula_byte((128 - u) * 0.391 + luma + (128 - v) * 0.813),
                                         formula_byte((u - 128) * 2.018 + luma)};
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(rgb[3 * x + c], expected[c]) << "U " << u << " V " << v << " pixel " << x;
            }
        }
    }
}
