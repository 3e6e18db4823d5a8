// cdown1 (block means) and cdump (one raw row per frame).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pixworks_fixture.h"

namespace {

// The step takes the frame over (its handle then names other pixels), so
// references are computed from a copy made before.

// The mean of the block's signed values (v - 32768), rounded toward zero.
uint16_t reference_mean(const cArray& frame, int factor, int X, int Y) {
    // The sum has 64 bits so that the reference itself cannot overflow on large blocks.
    int64_t sum = 0;
    for (int r = 0; r < factor; ++r) {
        for (int k = 0; k < factor; ++k) sum += sample_at<uint16_t>(frame, X * factor + k, Y * factor + r) - 32768;
    }
    // The offset comes off before the division because integer division drops the fraction toward
    // zero. Three samples of 32768 and one of 32767 sum to -1, and -1 / 4 is 0, which gives 32768;
    // dividing the raw samples would give 32767.
    return static_cast<uint16_t>(sum / (factor * factor) + 32768);
}

// A factor of 0 leaves the down1 group out altogether, which lets the step fall back on its
// default. To hand the step a real 0, a test has to set the group itself.
psv down_header(int width, int height, int factor, bool video) {
    psv header = make_header(width, height, "CPU::u_1x16");
    if (factor != 0) set_group_int(header, "down1", "factor", factor);
    if (video) header.declare("VideoFormat", std::string("YUYV16"), true);
    return header;
}

// Returns the data item that came out last, as a reference into the step's collector, so the step
// must outlive it. After the call the frame's handle names other pixels, and callers must have
// taken their input before.
const PassedItem& shrunk(StepUnderTest& step, const TestFrame& frame) {
    step.putCopy(frame.item());
    return *step.out.ofType(CT_DATA).back();
}

// Reads in binary mode so that no byte is changed on the way. A file that cannot be opened reads
// as an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(Down1, BlockMeansMatchAPlainReferenceOnOddSizes) {
    struct Case {
        const char* name;
        int width, height, factor;
    };
    // Apart from the factor 1 case, the sizes leave a rest in at least one direction, and samples
    // that do not fill a block are dropped: 641 x 481 at factor 2 gives 320 x 240, and 7 x 5 at
    // factor 3 gives 2 x 1.
    const Case cases[] = {{"factor 2, 641 x 481", 641, 481, 2}, {"factor 3, 7 x 5", 7, 5, 3},
                          {"factor 4, 19 x 9", 19, 9, 4},       {"factor 5, 12 x 11", 12, 11, 5},
                          {"factor 1, 5 x 3", 5, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "cdown1");
        psv header = down_header(c.width, c.height, c.factor, false);
        step.put(header);
        const psv& announced = step.out.passed.back().item;
        int W = c.width / c.factor, H = c.height / c.factor;
        EXPECT_EQ(announced["dataX"].rInt(), W);
        EXPECT_EQ(announced["dataY"].rInt(), H);
        EXPECT_EQ(announced["dataFormat"].rString(), "CPU::u_1x16");
        EXPECT_EQ(header["dataX"].rInt(), c.width) << "the step passes a copy of the header";

        TestFrame frame(fmt::u_1x16, c.width, c.height);
        // The large multipliers scatter the samples over the whole 16-bit range, so blocks mix
        // values on both sides of 32768 and rounding is tried in both directions.
        frame.fill<uint16_t>([](int x, int y) { return static_cast<uint16_t>((x * 7919 + y * 104729) % 65536); });
        cArray input = frame.pixels();
        const PassedItem& out = shrunk(step, frame);
        ASSERT_EQ(out.pixels.dx, W);
        ASSERT_EQ(out.pixels.dy, H);
        // Mismatches are counted because the largest case has 76800 samples, and one failure line
        // each would bury the result.
        int mismatches = 0;
        for (int Y = 0; Y < H; ++Y) {
            for (int X = 0; X < W; ++X) mismatches += sample_at<uint16_t>(out.pixels, X, Y) != reference_mean(input, c.factor, X, Y);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Down1, SignedMeansRoundTowardZero) {
    struct Case {
        const char* name;
        uint16_t block[4];
        uint16_t mean;
    };
    // Each name gives the mean after 32768 is taken off. For the second case the signed values are
    // -1, -1, -1 and -2, their sum -5 divided by 4 gives -1, and the stored mean is 32767.
    // Rounding down would give 32766, so this case tells the two apart.
    const Case cases[] = {{"-0.25 gives 0", {32768, 32768, 32768, 32767}, 32768},
                          {"-1.25 gives -1", {32767, 32767, 32767, 32766}, 32767},
                          {"-0.5 gives 0", {32768, 32767, 32768, 32767}, 32768},
                          {"-1.5 gives -1", {32767, 32766, 32767, 32766}, 32767},
                          {"+0.75 gives 0", {32769, 32769, 32769, 32768}, 32768},
                          {"extremes", {0, 0, 65535, 65535}, 32768},
                          {"all top", {65535, 65535, 65535, 65535}, 65535},
                          {"all bottom", {0, 0, 0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "cdown1");
        psv header = down_header(2, 2, 2, false);
        step.put(header);
        TestFrame frame(fmt::u_1x16, 2, 2);
        // Index i runs along the rows: samples 0 and 1 form the upper row, 2 and 3 the lower one.
        for (int i = 0; i < 4; ++i) frame.at<uint16_t>(i % 2, i / 2) = c.block[i];
        EXPECT_EQ(sample_at<uint16_t>(shrunk(step, frame).pixels, 0, 0), c.mean);
    }
}

TEST(Down1, FactorsBeyondTheInt32SumsStillAverageExactly) {
    StepUnderTest step(pixworks(), "cdown1");
    // Two blocks of 200 x 200 fit side by side, and the last row is dropped. The 40000 raw samples
    // of the left block sum to 2621400000, which is more than the 2147483647 an int32 can hold.
    psv header = down_header(400, 201, 200, false);
    step.put(header);
    TestFrame frame(fmt::u_1x16, 400, 201);
    frame.fill<uint16_t>([](int x, int) { return static_cast<uint16_t>(x < 200 ? 65535 : 0); });
    const PassedItem& out = shrunk(step, frame);
    ASSERT_EQ(out.pixels.dx, 2);
    ASSERT_EQ(out.pixels.dy, 1);
    EXPECT_EQ(sample_at<uint16_t>(out.pixels, 0, 0), 65535);
    EXPECT_EQ(sample_at<uint16_t>(out.pixels, 1, 0), 0);
}

TEST(Down1, VideoFramesAverageLumaAndThePairsChroma) {
    // Samples hold Y in the low byte, U (even x) or V (odd x) in the high byte.
    const int width = 8, height = 4;
    TestFrame frame(fmt::u_1x16, width, height);
    frame.fill<uint16_t>([](int x, int y) {
        int luma = (x * 37 + y * 11) % 256;
        // The odd branch stays positive, with 148 as its least value before the remainder, so the
        // result is a proper byte. The two chroma channels follow different slopes, so swapping
        // them would show.
        int chroma = x % 2 == 0 ? (x * 5 + y * 3) % 256 : (200 - x * 7 - y) % 256;
        return static_cast<uint16_t>(luma | chroma << 8);
    });
    cArray input = frame.pixels();
    StepUnderTest step(pixworks(), "cdown1");
    psv header = down_header(width, height, 2, true);
    step.put(header);
    EXPECT_EQ(step.out.passed.back().item["VideoFormat"].rString(), "YUYV16");
    const PassedItem& out = shrunk(step, frame);
    for (int Y = 0; Y < height / 2; ++Y) {
        for (int X = 0; X < width / 2; ++X) {
            SCOPED_TRACE(std::to_string(X) + ", " + std::to_string(Y));
            int sumY = 0, sumU = 0, sumV = 0;
            for (int r = 0; r < 2; ++r) {
                for (int k = 0; k < 2; ++k) {
                    // Clearing the lowest bit gives the even sample of the pair: x = 5 belongs to
                    // the pair 4 and 5, with U at 4 and V at 5. Each sample of the block thus adds
                    // its own luma and both chroma values of its pair.
                    int x = X * 2 + k, y = Y * 2 + r, even = x & ~1;
                    sumY += sample_at<uint16_t>(input, x, y) & 0xff;
                    sumU += sample_at<uint16_t>(input, even, y) >> 8;
                    sumV += sample_at<uint16_t>(input, even + 1, y) >> 8;
                }
            }
            // The output keeps the paired layout, so even columns take the mean of U and odd ones
            // the mean of V. The bytes are averaged as unsigned values, without the offset used
            // for other frames. The sums cover four samples, hence the division by 4.
            uint16_t expected = static_cast<uint16_t>(sumY / 4 | ((X % 2 == 0 ? sumU : sumV) / 4) << 8);
            EXPECT_EQ(sample_at<uint16_t>(out.pixels, X, Y), expected);
        }
    }
}

TEST(Down1, FactorOneKeepsEverySample) {
    // In video mode a block of one sample takes the chroma of its own pair, U in even columns and
    // V in odd ones, which is just what the sample already holds. Both modes must therefore return
    // the input.
    for (bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "offset binary");
        StepUnderTest step(pixworks(), "cdown1");
        psv header = down_header(6, 3, 1, video);
        step.put(header);
        TestFrame frame(fmt::u_1x16, 6, 3);
        frame.fill<uint16_t>([](int x, int y) { return static_cast<uint16_t>(x * 4099 + y * 13); });
        cArray input = frame.pixels();
        const PassedItem& out = shrunk(step, frame);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) EXPECT_EQ(sample_at<uint16_t>(out.pixels, x, y), sample_at<uint16_t>(input, x, y));
        }
    }
}

TEST(Down1, OddVideoFramesReadNoSampleBeyondTheFrame) {
    // 3 x 3 at factor 3 uses the last sample, whose pair partner does not exist.
    StepUnderTest step(pixworks(), "cdown1");
    psv header = down_header(3, 3, 3, true);
    step.put(header);
    TestFrame frame(fmt::u_1x16, 3, 3);
    // Each sample has luma 0x10 and chroma 0x40, so the mean is 0x4010 whichever samples inside
    // the frame are used.
    frame.fill<uint16_t>([](int, int) { return static_cast<uint16_t>(0x4010); });
    EXPECT_EQ(sample_at<uint16_t>(shrunk(step, frame).pixels, 0, 0), 0x4010);
}

TEST(Down1, DefaultFactorIsTwo) {
    StepUnderTest step(pixworks(), "cdown1");
    // The 0 leaves the factor out of the header. Then 9 x 6 becomes 4 x 3, with the ninth column
    // dropped.
    psv header = down_header(9, 6, 0, false);
    step.put(header);
    EXPECT_EQ(step.out.passed.back().item["dataX"].rInt(), 4);
    EXPECT_EQ(step.out.passed.back().item["dataY"].rInt(), 3);
}

TEST(Down1, SetUpRefusesFactorsOutsideTheFrameAndOtherSampleTypes) {
    // 9 is one more than the shorter side of the 12 x 8 frame. 46341 is the smallest number whose
    // square no longer fits into an int32, so a check that multiplies the factor by itself in 32
    // bits could let it through.
    for (int factor : {0, -3, 9, 46341}) {
        SCOPED_TRACE(factor);
        StepUnderTest step(pixworks(), "cdown1");
        psv header = make_header(12, 8, "CPU::u_1x16");
        // The group is set directly because down_header() would leave a factor of 0 out, and the
        // step would then use its default instead of refusing.
        set_group_int(header, "down1", "factor", factor);
        EXPECT_EQ(thrown_by([&] { step.put(header); }),
                  "cdown1: [down1.factor] is " + std::to_string(factor) +
                      ", it must lie in 1 to 8: a block of factor x factor samples must fit into "
                      "the 12 x 8 frame");
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
    for (const char* format : {"CPU::f_1x32", "CPU::u_1x8"}) {
        SCOPED_TRACE(format);
        StepUnderTest step(pixworks(), "cdown1");
        psv header = make_header(8, 8, format);
        // Only the name of the accepted format is looked for, so the rest of the message may
        // change.
        EXPECT_NE(thrown_by([&] { step.put(header); }).find("u_1x16"), std::string::npos);
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
}

// Gives the tests one output path, a header that names it and the removal of the file afterwards.
class Dump : public testing::Test {
protected:
    // Removing the file keeps one test from reading what another has written. When a test wrote
    // none, the call fails without effect.
    void TearDown() override { std::remove(path.c_str()); }

    psv dump_header(int width, int height, const char* format, int row) {
        psv header = make_header(width, height, format);
        set_group_int(header, "dump", "row", row);
        set_group_string(header, "dump", "name", path);
        // Set-up prints this number, so the 12 appears again in the expected output.
        header.declare("numberOfViews", 12, true);
        return header;
    }

    std::string path = testing::TempDir() + "pixworks_dump_test.raw";
};

TEST_F(Dump, WritesTheChosenRowOfEveryFrame) {
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(640, 4, "CPU::u_1x16", 0);
    std::string output = stdout_of([&] { step.put(header); });
    EXPECT_EQ(output,
              "            640 W\n             12 in[\"numberOfViews\"].rInt()\n"
              "CPUDump::init OK \"CPUDump::init OK\"\n");
    TestFrame frame(fmt::u_1x16, 640, 4);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        // The same frame is filled anew for each item. The term in i tells the frames apart and
        // the term in y the rows, so a row from the wrong place or a frame written twice would
        // differ.
        frame.fill<uint16_t>([i](int x, int y) { return static_cast<uint16_t>(i * 1000 + x + y * 7); });
        // A row of 640 samples at two bytes each is 1280 bytes, and ten rows make the 12800
        // checked below. The row is copied before the step gets the item, so the reference does
        // not depend on what the step does.
        expected.append(reinterpret_cast<const char*>(frame.pixels().getOffset(0, 0, 0)), 1280);
        psv item = frame.item();
        step.put(item);
    }
    EXPECT_EQ(step.out.count(CT_DATA), 10) << "every item passes on unchanged";
    // The file is read only after the end item, which closes it; before that, rows could still
    // wait in a buffer.
    stdout_of([&] { step.putCopy(make_end()); });
    std::string written = file_bytes(path);
    EXPECT_EQ(written.size(), 12800u);
    EXPECT_EQ(written, expected);
}

TEST_F(Dump, LastRowOfFloatFramesOfOddWidth) {
    StepUnderTest step(pixworks(), "cdump");
    // Row 2 is the last of three. Five floats take 20 bytes, so the odd width shows that rows are
    // written without padding.
    psv header = dump_header(5, 3, "CPU::f_1x32", 2);
    stdout_of([&] { step.put(header); });
    TestFrame frame(fmt::f_1x32, 5, 3);
    frame.fill<float>([](int x, int y) { return x + 10.0f * y; });
    step.putCopy(frame.item());
    stdout_of([&] { step.putCopy(make_end()); });
    std::string written = file_bytes(path);
    ASSERT_EQ(written.size(), 20u);
    EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(frame.pixels().getOffset(0, 2, 0)), 20));
}

TEST_F(Dump, SetUpRefusesARowOutsideTheFrameAndAFileThatCannotBeOpened) {
    // Both values lie just outside the rows 0 to 2 of a frame of height 3.
    for (int row : {-1, 3}) {
        SCOPED_TRACE(row);
        StepUnderTest step(pixworks(), "cdump");
        psv header = dump_header(4, 3, "CPU::u_1x16", row);
        EXPECT_EQ(thrown_by([&] { step.put(header); }),
                  "cdump: [dump.row] is " + std::to_string(row) + ", it must lie in 0 to 2");
    }
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(4, 3, "CPU::u_1x16", 0);
    // The directory does not exist, so opening the file must fail. The header is not passed on
    // either, and later steps do not start on a stream that cannot be dumped.
    header["dump"]["name"].rString() = testing::TempDir() + "no/such/directory/dump.raw";
    EXPECT_NE(thrown_by([&] { step.put(header); }).find("cannot be opened for writing"), std::string::npos);
    EXPECT_EQ(step.out.passed.size(), 0u);
}

TEST_F(Dump, ErrorsOfLaterStepsAreNotSwallowed) {
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(2, 1, "CPU::u_1x16", 0);
    stdout_of([&] { step.put(header); });
    // The hook lets the header through and throws at the data item only, so the failure comes from
    // behind the step while it handles a frame.
    step.out.onItem = [](psv& item) {
        if (event_type(item) == CT_DATA) throw "later step failed";
    };
    TestFrame frame(fmt::u_1x16, 2, 1);
    // The step prints errors of its own, but this one must reach the caller unchanged.
    EXPECT_EQ(thrown_by([&] { step.putCopy(frame.item()); }), "later step failed");
}

TEST_F(Dump, ItsOwnErrorsArePrintedAndDropTheItem) {
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(2, 1, "CPU::u_1x16", 0);
    stdout_of([&] { step.put(header); });
    // No frame stands behind this handle. The step prints the error, drops the item and does not
    // throw, so the stream can go on.
    std::string output = stdout_of([&] { step.putCopy(make_data(0)); });
    EXPECT_EQ(output, "cdump: Handle::Invalid handle!!! err\n");
    // A frame carried inline in the item has no handle to look up, which is reported in the same
    // way as a bad handle.
    psv inline_frame = make_data(0);
    inline_frame.remove("handle", true);
    inline_frame.declare("data", cArray(Ushort, 2, 1, 1), true);
    EXPECT_EQ(stdout_of([&] { step.put(inline_frame); }), "cdump: [handle] not found err\n");
    EXPECT_EQ(step.out.count(CT_DATA), 0);
}

TEST_F(Dump, TwoEndItemsCloseOnceAndLaterFramesAreRefused) {
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(2, 1, "CPU::u_1x16", 0);
    stdout_of([&] { step.put(header); });
    TestFrame frame(fmt::u_1x16, 2, 1);
    step.putCopy(frame.item());
    // Each end item prints its time line and passes on, although the first has already closed the
    // file.
    std::string ends = stdout_of([&] {
        step.putCopy(make_end());
        step.putCopy(make_end());
    });
    EXPECT_EQ(ends, "   CPUDump time =          0 sec \n   CPUDump time =          0 sec \n");
    EXPECT_EQ(step.out.count(CT_END), 2);
    // A frame after the end finds the file closed. It is reported and dropped, so the count stays
    // at 1 and the file keeps the 4 bytes of its single row of two samples.
    std::string late = stdout_of([&] { step.putCopy(frame.item()); });
    EXPECT_NE(late.find("is closed err\n"), std::string::npos) << late;
    EXPECT_EQ(step.out.count(CT_DATA), 1);
    EXPECT_EQ(file_bytes(path).size(), 4u);
}

TEST_F(Dump, ASecondHeaderForTheOpenFileKeepsWhatWasWritten) {
    StepUnderTest step(pixworks(), "cdump");
    psv header = dump_header(2, 1, "CPU::u_1x16", 0);
    stdout_of([&] { step.put(header); });
    TestFrame frame(fmt::u_1x16, 2, 1);
    step.putCopy(frame.item());
    // The second header names the file that is still open. Opening it afresh would empty it and
    // leave 4 bytes at the end instead of the 8 bytes of two rows.
    psv again = dump_header(2, 1, "CPU::u_1x16", 0);
    stdout_of([&] { step.put(again); });
    step.putCopy(frame.item());
    stdout_of([&] { step.putCopy(make_end()); });
    EXPECT_EQ(file_bytes(path).size(), 8u);
}
