// The fill-step frame on its own: grouped keys, the 16-bit frame check, the
// luma image and RGBA texels of YUYV frames, the region flattening, and the
// frame's handling of items over CPUBase.
#include "fill_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CPUBase.h"
#include "FillStep.h"
#include "cArray.h"
#include "event_type.h"
#include "fill_test_support.h"
#include "header_keys.h"
#include "luma_matrix.h"
#include "region_flatten.h"
#include "region_keys.h"
#include "yuyv_texels.h"

using fill_tests::set_key;
using fill_tests::thrown_text;
using fill_tests::yuyv_header;

namespace {

// Fills the matrix row by row, so the value for column x of row y stands at index y * cols + x of
// the list. The copy has no bound of its own: the list may hold no more than rows * cols values.
Matrix<float> matrix_of(int rows, int cols, std::vector<float> values) {
    Matrix<float> m(rows, cols);
    std::copy(values.begin(), values.end(), m.data);
    return m;
}

// Copies the elements out in the same row order, so a whole image can be compared with a literal
// list in one expectation.
std::vector<float> values_of(const Matrix<float>& m) {
    return std::vector<float>(m.data, m.data + m.rows * m.cols);
}

// A fill step that marks every frame it works on: luma of pixel 0 += 1.
class MarkingFill : public FillStep<CPUBase> {
public:
    // The flag is handed back by passesItself() and so picks between passing on a copy and passing
    // on the item it got.
    MarkingFill(bool passItself = false) : FillStep<CPUBase>("tfill"), passItself(passItself) {}
    const char* className() override { return "MarkingFill"; }

    // Public, so that a test can tell from outside which key the last header gave, how many frames
    // were worked on and how often the resources were remade.
    int keyValue = 0;
    int frames = 0;
    int remade = 0;

protected:
    void readKeys(const psv& header) override {
        // Set again for each header, so a header without the key gives 7 and not what an earlier
        // header left behind.
        keyValue = 7;
        read_key_group(header, "tfill", {{"key", &keyValue}});
        // A negative key throws here, which refuses the header; RefusesItemsItCannotWorkOn uses -1
        // for that.
        require_at_least(stepName(), "tfill.key", keyValue, 0);
    }
    void remakeResources() override { ++remade; }
    void processFrame(psv&, cArray& pixels) override {
        ++frames;
        // Adds to the pixel through the returned reference. A test that starts from a zeroed frame
        // therefore finds luma 1 after one pass, which shows that the work was done in the frame
        // itself.
        ++luma_at(pixels, 0, 0);
    }
    bool passesItself() const override { return passItself; }

private:
    bool passItself;
};

struct FrameStep {
    // The step is given the address of the collector beside it, so a FrameStep must stay where it
    // was made: a copy's step would still feed the first one's collector.
    explicit FrameStep(bool passItself = false) : step(passItself) { step.setNext(&out); }
    MarkingFill step;
    Collector out;
};

}  // namespace

// Pins down two things about read_key_group: it returns the number of keys read before the first
// failure, and the targets of the failed key and of the keys after it keep the values they had.
TEST(GroupedKeys, AGroupEndsAtItsFirstFailedRead) {
    struct Case {
        const char* name;
        std::function<void(psv&)> keys;
        int read;
        // What the three targets must hold after the read, which for unread keys is their starting
        // value.
        int a, b;
        float c;
    };
    const Case cases[] = {
        {"all three",
         [](psv& h) {
             set_key(h, "g", "a", 5);
             set_key(h, "g", "b", 6);
             set_key(h, "g", "c", 0.5f);
         },
         3, 5, 6, 0.5f},
        {"no group", [](psv&) {}, 0, 1, 2, 3.0f},
        {"group of another type", [](psv& h) { h.declare("g", 4, true); }, 0, 1, 2, 3.0f},
        {"first key missing",
         [](psv& h) {
             set_key(h, "g", "b", 6);
             set_key(h, "g", "c", 0.5f);
         },
         0, 1, 2, 3.0f},
        {"middle key an Int where a Float belongs",
         [](psv& h) {
             set_key(h, "g", "a", 5);
             // A Float value for a target that is an int. The read stops with a count of 1, and c
             // stays at 3 although its own key is present and has the right type.
             set_key(h, "g", "b", 6.5f);
             set_key(h, "g", "c", 0.5f);
         },
         1, 5, 2, 3.0f},
        {"last key an Int where a Float belongs",
         [](psv& h) {
             set_key(h, "g", "a", 5);
             set_key(h, "g", "b", 6);
             // The Int 9 is not converted for the float target: two keys count as read and the
             // float stays at 3.
             set_key(h, "g", "c", 9);
         },
         2, 5, 6, 3.0f},
        {"key a String", [](psv& h) { set_key(h, "g", "a", std::string("5")); }, 0, 1, 2, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv header = yuyv_header(4, 4);
        c.keys(header);
        // Starting values that no case writes, so an untouched target can be told from one that
        // was read.
        int a = 1, b = 2;
        float f = 3.0f;
        EXPECT_EQ(read_key_group(header, "g", {{"a", &a}, {"b", &b}, {"c", &f}}), c.read);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(f, c.c);
    }
}

// One group would end at the mode of wrong type and lose ww after it. Here ww still becomes 4, so
// a bad key costs no more than itself.
TEST(GroupedKeys, RegionKeysAreGroupsOfTheirOwnAndStartFromTheirDefaults) {
    RegionKeys keys;
    psv header = yuyv_header(4, 4);
    set_key(header, "fillg", "lp0", 3);
    // Float on purpose, while the target holds an integer; the value 2 must not get through.
    set_key(header, "fillg", "mode", 2.0f);
    set_key(header, "fillg", "ww", 4);
    keys.read(header);
    EXPECT_EQ(keys.lp0, 3);
    EXPECT_EQ(keys.mode, 1) << "a Float mode leaves only the mode at its default";
    EXPECT_EQ(keys.ww, 4);
    // Reads into the same object again: the 3 and the 4 from the first header have to give way to
    // the default of 1.
    keys.read(yuyv_header(4, 4));
    EXPECT_EQ(keys.lp0, 1);
    EXPECT_EQ(keys.ww, 1) << "a header without the block gives the defaults again";
}

// Separates headers that throw from headers that are accepted but marked. A missing or unknown
// dataFormat does not throw; it changes the event type to CT_NOFORMAT and still gives a usable
// shape.
TEST(FillFrameCheck, TakesSixteenBitFramesOfAtLeastOnePixelAndMarksUnknownFormats) {
    struct Case {
        const char* name;
        psv header;
        std::string thrown;
        bool marked;
    };
    psv noX = make_item(CT_HEADER);
    noX.declare("dataY", 4, true);
    // Not const, because read_fill_frame changes the event type of the header it is given.
    Case cases[] = {
        {"u_1x16", yuyv_header(6, 4), "", false},
        {"u_1x16n", make_header(6, 4, "CPU::u_1x16n"), "", false},
        {"no dataFormat", make_header(6, 4, nullptr), "", true},
        {"unknown dataFormat", make_header(6, 4, "CPU::yuyv"), "", true},
        {"no dataX", noX, "[dataX] not found", false},
        {"dataX 0", yuyv_header(0, 4), "tfill: [dataX] is 0, it must be at least 1", false},
        {"dataY -2", yuyv_header(6, -2), "tfill: [dataY] is -2, it must lie in 0 to 16384", false},
        {"dataY 0", yuyv_header(6, 0), "tfill: [dataY] is 0, it must be at least 1", false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameShape shape;
        // An empty expected text stands for a read that did not throw.
        EXPECT_EQ(thrown_text([&] { shape = read_fill_frame(c.header, "tfill"); }), c.thrown);
        // A header that throws keeps its CT_HEADER type, so a refusal leaves no mark on it.
        EXPECT_EQ(eventType(c.header), c.marked ? CT_NOFORMAT : CT_HEADER);
        if (c.thrown.empty()) {
            // The shape carries u_1x16 for the normalised format and for the marked headers too,
            // so later checks compare with a single format.
            EXPECT_EQ(shape, FrameShape(6, 4, fmt::u_1x16));
        }
    }
}

TEST(FillLuma, ReadsAndWritesTheLumaBytesOnly) {
    TestFrame frame(fmt::u_1x16, 3, 2);
    // Chroma sits in the high byte and luma in the low one. Pixel (2, 1) gets 0x42 above and 12
    // below, and read_luma must return 12 for it.
    frame.fill<uint16_t>([](int x, int y) { return uint16_t((0x40 + x) << 8 | (10 * y + x)); });
    Matrix<float> image;
    read_luma(frame.pixels(), image);
    EXPECT_EQ(values_of(image), (std::vector<float>{0, 1, 2, 10, 11, 12}));
    image = matrix_of(2, 3, {-1.5f, 300.7f, 255.99f, 0.0f, 7.9f, -0.5f});
    write_luma(image, frame.pixels());
    // The low bytes of the truncated values: -1.5 becomes -1 and so 255, 300.7 becomes 300 and so
    // 300 - 256 = 44, and -0.5 becomes 0.
    const uint8_t luma[] = {255, 44, 255, 0, 7, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frame.at<uint16_t>(i % 3, i / 3) & 0xFF, luma[i]) << i;
        // The high bytes have to survive the write, since the luma image carries no chroma to
        // restore them from.
        EXPECT_EQ(frame.at<uint16_t>(i % 3, i / 3) >> 8, 0x40 + i % 3) << "chroma " << i;
    }
}

TEST(FillLuma, TruncatesTowardZeroAndKeepsTheLowByte) {
    // Values past 255 wrap instead of saturating: 256.5 gives 0 and 511 gives 255. The integer 1e9
    // is a multiple of 256, hence its 0. Infinity and NaN, which have no integer value, are
    // expected to give 0 as well.
    const struct {
        float value;
        uint8_t byte;
    } cases[] = {{0.0f, 0},
                 {254.9f, 254},
                 {255.0f, 255},
                 {256.5f, 0},
                 {-0.9f, 0},
                 {-1.0f, 255},
                 {-1.5f, 255},
                 {511.0f, 255},
                 {1e9f, 0},
                 {-3e9f, 0},
                 {std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(truncated_byte(c.value), c.byte) << c.value;
}

TEST(FillTexels, PackTheLumaAndThePairsChromaAndUnpackBack) {
    // Width 4 has whole pairs, 5 ends in a pixel without a partner, and 1 consists of nothing but
    // such a pixel.
    for (int width : {4, 5, 1}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 2;
        TestFrame frame(fmt::u_1x16, width, height);
        // Luma 10 y + x, chroma 100 + 10 y + x (U on even pixels, V on odd).
        frame.fill<uint16_t>(
            [](int x, int y) { return uint16_t((100 + 10 * y + x) << 8 | (10 * y + x)); });
        // Filled with 0xEE so that a byte the packing skips shows up, above all the fourth one,
        // which has to be written as 0.
        std::vector<uint8_t> texels(size_t(width) * height * 4, 0xEE);
        pack_yuyv_texels(frame.pixels(), texels.data());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Both pixels of a pair share the chroma found at the even one and the odd one
                // after it.
                const int even = x & ~1;
                const uint8_t* t = &texels[(size_t(y) * width + x) * 4];
                EXPECT_EQ(t[0], 10 * y + x);
                // At width 5 the last pixel has even = 4, and 4 + 1 is outside the row, so its V
                // is the filler 128.
                EXPECT_EQ(t[1], even + 1 < width ? 100 + 10 * y + even + 1 : 128) << "V of " << x;
                EXPECT_EQ(t[2], 100 + 10 * y + even) << "U of " << x;
                EXPECT_EQ(t[3], 0);
            }
        // The way back takes U for even pixels and V for odd ones. The filler of an unpaired pixel
        // has no odd pixel to go to, so the round trip is exact for odd widths too.
        TestFrame back(fmt::u_1x16, width, height);
        unpack_yuyv_texels(texels.data(), back.pixels());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(back.at<uint16_t>(x, y), frame.at<uint16_t>(x, y));
    }
}

TEST(RegionFlatten, DescentTakesTheStrictlyLowestNeighbourFirstInRowOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> landscape;  // 3 x 3
        int offset;                    // of the centre
    };
    // An offset is the chosen neighbour's index less the centre's index 4: the value 2 at index 7
    // gives 3, one row down. In the tie the 3s lie at indices 1 and 6, and the earlier one gives 1
    // - 4 = -3. Less-than comparisons with NaN are false, which fits both NaN cases.
    const Case cases[] = {
        {"flat: the pixel itself", {5, 5, 5, 5, 5, 5, 5, 5, 5}, 0},
        {"a lower right neighbour", {5, 5, 5, 5, 5, 4, 5, 5, 5}, 1},
        {"the lowest of several", {4, 5, 5, 5, 5, 3, 5, 2, 5}, 3},
        {"a tie goes to the earliest", {5, 3, 5, 5, 5, 5, 3, 5, 5}, -3},
        {"a local minimum", {5, 5, 5, 5, 1, 5, 5, 5, 5}, 0},
        {"a NaN centre never moves", {1, 1, 1, 1, nan, 1, 1, 1, 1}, 0},
        {"a NaN neighbour never wins", {nan, 5, 5, 5, 5, 5, 5, 5, 4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<int> descent;
        descend(matrix_of(3, 3, c.landscape), descent);
        // In a 3 x 3 image the centre is the one interior pixel; the eight around it are borders
        // and must not move.
        for (int p = 0; p < 9; ++p) EXPECT_EQ(descent.data[p], p == 4 ? c.offset : 0) << p;
    }
}

TEST(RegionFlatten, EveryPixelTakesItsSinksValueAndBordersAreMarked) {
    // A valley along column 1 of a 5 x 4 landscape, lowest at (1, 2); the
    // right half falls to column 3, lowest at (3, 1).
    const Matrix<float> landscape = matrix_of(4, 5, {9, 8, 9, 7, 9,  //
                                                     9, 5, 9, 1, 9,  //
                                                     9, 2, 9, 4, 9,  //
                                                     9, 3, 9, 6, 9});
    Matrix<int> descent;
    descend(landscape, descent);
    // Each value is 10 times the row plus the column, so a number in the result names the pixel it
    // came from.
    const Matrix<float> values = matrix_of(
        4, 5, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34});
    Matrix<float> image = values;
    flatten(descent, image);
    // Interior pixels take their sink's value: (1, 1) -> (1, 2) = 21, (2, 1)
    // and (2, 2) and (3, 2) -> (3, 1) = 13; the borders keep theirs.
    EXPECT_EQ(values_of(image), (std::vector<float>{0,  1,  2,  3,  4,   //
                                                    10, 21, 13, 13, 14,  //
                                                    20, 21, 13, 13, 24,  //
                                                    30, 31, 32, 33, 34}));
    // Both variants start from the same flattened image, so they may differ only in pixels that
    // are not marked.
    Matrix<float> keep = image, zero = image;
    // An interior pixel is marked 255 if it differs from its right or lower neighbour. (1, 1)
    // holds 21 beside 13 and is marked; (2, 1) holds 13 with 13 on both sides and is kept, or set
    // to 0 by the other variant; (2, 2) is marked because 32 lies below it.
    mark_borders(keep, RegionInterior::Keep);
    mark_borders(zero, RegionInterior::Zero);
    EXPECT_EQ(values_of(keep), (std::vector<float>{0,  1,   2,   3,   4,   //
                                                   10, 255, 13,  255, 14,  //
                                                   20, 255, 255, 255, 24,  //
                                                   30, 31,  32,  33,  34}));
    EXPECT_EQ(values_of(zero), (std::vector<float>{0,  1,   2,   3,   4,   //
                                                   10, 255, 0,   255, 14,  //
                                                   20, 255, 255, 255, 24,  //
                                                   30, 31,  32,  33,  34}));
}

TEST(RegionFlatten, BordersCompareWithNeighboursAsTheyWereAndZeroTheRest) {
    // A step between columns 1 and 2: only column 1 differs from its right
    // neighbour; rows 1 to 2 are interior.
    Matrix<float> keep =
        matrix_of(4, 4, {50, 50, 200, 200, 50, 50, 200, 200, 50, 50, 200, 200, 50, 50, 200, 200});
    // (2, 1) has 200 to its right and below, so it is no border and is zeroed. Had (2, 2) been
    // zeroed before that comparison, (2, 1) would see 0 below it and be marked 255 by mistake.
    Matrix<float> zero = keep;
    mark_borders(keep, RegionInterior::Keep);
    mark_borders(zero, RegionInterior::Zero);
    EXPECT_EQ(values_of(keep), (std::vector<float>{50, 50, 200, 200, 50, 255, 200, 200, 50, 255,
                                                   200, 200, 50, 50, 200, 200}));
    EXPECT_EQ(values_of(zero), (std::vector<float>{50, 50, 200, 200, 50, 255, 0, 200, 50, 255, 0,
                                                   200, 50, 50, 200, 200}));
}

TEST(RegionFlatten, LongChainsEndAtTheirSink) {
    // A bowl around (cx, cy) walled in by a high border: every interior
    // pixel descends, by chains of up to 40 steps, to the centre.
    const int rows = 60, cols = 80, cx = 41, cy = 23;
    Matrix<float> landscape(rows, cols), image(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const bool border = x == 0 || y == 0 || x == cols - 1 || y == rows - 1;
            // The bowl reaches at most 40 * 40 + 35 * 35 = 2825 inside the wall, far below 1e9, so
            // no interior pixel can descend onto the border.
            landscape.data[y * cols + x] =
                border ? 1e9f : float((x - cx) * (x - cx) + (y - cy) * (y - cy));
            // Each pixel holds its own index, which float represents exactly at this size, so the
            // result shows where a chain ended: at 23 * 80 + 41 = 1881.
            image.data[y * cols + x] = float(y * cols + x);
        }
    Matrix<int> descent;
    descend(landscape, descent);
    flatten(descent, image);
    // Asserts rather than expects, so a broken chain reports one pixel and not thousands.
    for (int y = 1; y < rows - 1; ++y)
        for (int x = 1; x < cols - 1; ++x)
            ASSERT_EQ(image.data[y * cols + x], float(cy * cols + cx)) << x << ", " << y;
    EXPECT_EQ(image.data[cols + 0], float(cols)) << "a border pixel keeps its value";
}

TEST(FillStepFrame, SetsUpOnEveryHeaderAndWorksOnCheckedFramesInPlace) {
    FrameStep s;
    TestFrame frame(fmt::u_1x16, 6, 4);
    psv header = yuyv_header(6, 4);
    set_key(header, "tfill", "key", 3);
    s.step.put(header);
    EXPECT_EQ(s.step.keyValue, 3);
    EXPECT_EQ(s.out.count(CT_HEADER), 1);
    // The same header again with nothing changed; the resources are still made a second time.
    s.step.put(header);
    EXPECT_EQ(s.step.remade, 2) << "every header remakes the resources";
    psv item = frame.item();
    // An extra key on the item, to show that what the step does not know travels on with the
    // frame.
    item.declare("note", 5, true);
    s.step.put(item);
    ASSERT_EQ(s.out.count(CT_DATA), 1);
    const PassedItem& passed = *s.out.ofType(CT_DATA)[0];
    EXPECT_EQ(passed.item["note"].rInt(), 5);
    EXPECT_EQ(passed.handle, frame.handle()) << "the frame stays under its handle";
    EXPECT_EQ(frame.at<uint16_t>(0, 0) & 0xFF, 1) << "rewritten in place";
}

TEST(FillStepFrame, PassesACopyOrTheItemItself) {
    for (bool itself : {false, true}) {
        FrameStep s(itself);
        TestFrame frame(fmt::u_1x16, 6, 4);
        psv header = yuyv_header(6, 4);
        s.step.put(header);
        psv item = frame.item();
        const void* passedNamespace = nullptr;
        // Has to be in place before the put, since the collector sees the item while the put runs.
        // Only the address of the namespace is kept, which tells a copy from the item itself.
        s.out.onItem = [&](psv& passed) { passedNamespace = &passed.rNs(); };
        s.step.put(item);
        EXPECT_EQ(passedNamespace == &item.rNs(), itself);
    }
}

TEST(FillStepFrame, RefusesItemsItCannotWorkOn) {
    struct Case {
        const char* name;
        // Brings the step into the state under test before the item arrives.
        std::function<void(FrameStep&)> before;
        std::function<psv()> item;
        std::string thrown;
    };
    // Static, so the lambdas that capture nothing can name them and the frames outlive each case.
    static TestFrame good(fmt::u_1x16, 6, 4);
    static TestFrame small(fmt::u_1x16, 5, 4);
    // Twelve one-byte pixels fill a row with as many bytes as six 16-bit ones, so a check of the
    // byte count alone would let this frame through.
    static TestFrame bytes(Uchar, 12, 4);
    auto setUp = [](FrameStep& s) {
        psv header = yuyv_header(6, 4);
        s.step.put(header);
    };
    // Has pixels of the right shape but no handle, so the refusal must come from the missing
    // handle and not from the size.
    psv noHandle = make_item(CT_DATA);
    noHandle.declare("data", cArray(Ushort, 6, 4, 1), true);
    const Case cases[] = {
        {"before any header", [](FrameStep&) {}, [] { return good.item(); },
         "tfill: data item before any stream header set the step up"},
        {"after a refused header",
         [&](FrameStep& s) {
             // The step is working when the bad header comes. The refusal must undo that: the next
             // frame must not be handled with the earlier header's setup.
             setUp(s);
             psv header = yuyv_header(6, 4);
             set_key(header, "tfill", "key", -1);
             thrown_text([&] { s.step.put(header); });
         },
         [] { return good.item(); }, "tfill: data item before any stream header set the step up"},
        {"a frame of another size", setUp, [] { return small.item(); }, "tfill: "},
        {"a frame of bytes", setUp, [] { return bytes.item(); }, "tfill: "},
        {"inline data without a handle", setUp, [noHandle] { return noHandle; },
         "tfill: [handle] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameStep s;
        c.before(s);
        // Headers accepted during the preparation have already been collected, so the comparison
        // starts from their number.
        const size_t passedBefore = s.out.passed.size();
        psv item = c.item();
        const std::string text = thrown_text([&] { s.step.put(item); });
        // Compares just the start of the text. The cases that give only "tfill: " leave the rest
        // of the message open, and the next check keeps an empty text from counting as a refusal.
        EXPECT_EQ(text.compare(0, c.thrown.size(), c.thrown), 0) << text;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(s.step.frames, 0) << "nothing read or written";
        EXPECT_EQ(s.out.passed.size(), passedBefore) << "nothing passed on";
    }
    // Several cases share this frame, so its first pixel would show a mark left by any of them.
    EXPECT_EQ(good.at<uint16_t>(0, 0), 0);
}

TEST(FillStepFrame, HeadersItCannotTakeAreNotPassedOnAndItemsWithoutAFrameAre) {
    FrameStep s;
    psv rgb = make_header(6, 4, "CPU::u_1x8");
    EXPECT_EQ(thrown_text([&] { s.step.put(rgb); }),
              "tfill: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only");
    psv noX = make_item(CT_HEADER);
    noX.declare("dataY", 4, true);
    EXPECT_EQ(thrown_text([&] { s.step.put(noX); }), "[dataX] not found");
    // Covers both refused headers at once: neither reached the collector.
    EXPECT_EQ(s.out.passed.size(), 0u);

    // Without a dataFormat the header is marked and passed on instead of being refused.
    psv unmarked = make_header(6, 4, nullptr);
    s.step.put(unmarked);
    ASSERT_EQ(s.out.passed.size(), 1u);
    EXPECT_EQ(s.out.passed[0].eventType, CT_NOFORMAT) << "passed on once, marked";
    // An item that carries no frame at all. It goes through with its contents, and processFrame is
    // not called for it.
    psv record = make_item(CT_DATA);
    record.declare("nsdata", 3, true);
    s.step.put(record);
    ASSERT_EQ(s.out.count(CT_DATA), 1);
    EXPECT_EQ(s.out.ofType(CT_DATA)[0]->item["nsdata"].rInt(), 3);
    EXPECT_EQ(s.step.frames, 0);
}
