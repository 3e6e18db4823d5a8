// ccanny through the loaded library: the edge map of each frame in the
// stream's 16-bit encoding, its printed lines and its failures.
#include <string>
#include <vector>

#include "box_filters.h"
#include "canny.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

// The two sides differ, so the 16 and 10 that PrintsFiveLinesAFrame expects tell getX() from
// getY().
constexpr int kWidth = 16, kHeight = 10;

// The cases of EqualsTheFiltersComposed fill this by position, so the field order matters: {2, 3,
// 900, 400, false} is two smoothing passes, aperture 3, high threshold 900, low threshold 400 and
// no VideoFormat.
struct Settings {
    int lp0 = 0, order = 3;
    float trh = 900.0f, trl = 400.0f;
    bool video = false;
};

psv headerOf(const Settings& s) {
    psv h = header(kWidth, kHeight);
    setKey(h, "OCV", "lp0", s.lp0);
    setKey(h, "OCV", "order", s.order);
    setKey(h, "OCV", "trh", s.trh);
    setKey(h, "OCV", "trl", s.trl);
    // The key is left out rather than set to a false value when video is off, so both kinds of
    // header are exercised.
    if (s.video) h.declare("VideoFormat", std::string("YUYV16"), true);
    return h;
}

// The frame ccanny passes on for `input`, and what it printed.
Samples edgeMap(const Settings& s, const Samples& input, std::string* printed = nullptr) {
    StepUnderTest step(pixworks(), "ccanny");
    psv h = headerOf(s);
    step.put(h);
    const std::string out = putFrame(step, kWidth, kHeight, input);
    if (printed) *printed = out;
    const auto data = step.out.ofType(CT_DATA);
    // ASSERT_EQ needs a void function, so a wrong count is only recorded here; with no item the
    // empty result then fails the caller's comparison too.
    EXPECT_EQ(data.size(), 1u);
    return data.empty() ? Samples() : passedSamples(*data[0]);
}

// The same from the filters themselves: convert, smooth, Canny, encode.
Samples composed(const Settings& s, const Samples& input) {
    Matrix<float> a, b(kHeight, kWidth);
    convertFrameSamples(input.data(), kWidth, kHeight, s.video, a);
    for (int i = 0; i < s.lp0; ++i) lowPass(a, 3);
    // Canny takes the low threshold first, the reverse of the order in Settings.
    Canny(a, b, s.trl, s.trh, s.order);
    Samples out(input.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = b.data[i] != 0.0f ? 0x80FF : 0x8000;
    return out;
}

// With 0x8000 this is also the map without any edge, which is why the tests use it both as input
// and as expected result.
Samples constant(uint16_t value) { return Samples(kWidth * kHeight, value); }

// 0x8000 left of column 8, 0x8000 + 20000 from there on.
Samples stepAtColumn8() {
    return samplesOf(kWidth, kHeight,
                     [](int x, int) { return uint16_t(x < 8 ? 0x8000 : 0x8000 + 20000); });
}

}  // namespace

TEST(Ccanny, ConstantFramesGiveNoEdges) {
    struct Case {
        const char* name;
        uint16_t value;
        bool video;
    } cases[] = {{"0x8000", 0x8000, false},
                 {"0x8000 + 200", 0x8000 + 200, false},
                 {"0x8000 - 200", 0x8000 - 200, false},
                 {"VideoFormat, low byte 0x34", 0xAB34, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.video = c.video;
        EXPECT_EQ(edgeMap(s, constant(c.value)), constant(0x8000));
    }
    // A larger constant shows at the border: the derivatives take the row
    // above row 0 as zero.
    const Samples border = edgeMap({}, constant(0x8000 + 1000));
    // An offset of 200 stays below the thresholds even at the border, while 1000 marks the corner
    // sample and leaves the inside, here column 5 of row 5, unmarked.
    EXPECT_EQ(border[0], 0x80FF);
    EXPECT_EQ(border[5 * kWidth + 5], 0x8000);
}

// At aperture 3 the columns on both sides of the step, 7 and 8, see the same difference of 20000;
// the expected map keeps just the left one. Row 0 and the outer columns are left out because the
// border can produce edges of its own.
TEST(Ccanny, StepOf20000MarksTheColumnAlongIt) {
    const Samples edges = edgeMap({}, stepAtColumn8());
    for (int y = 1; y < kHeight; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(edges[y * kWidth + 7], 0x80FF);
        for (int x = 1; x < kWidth - 1; ++x) {
            if (x != 7) {
                EXPECT_EQ(edges[y * kWidth + x], 0x8000) << x;
            }
        }
    }
    for (uint16_t s : edges) EXPECT_TRUE(s == 0x8000 || s == 0x80FF);
}

TEST(Ccanny, VideoFormatSeesTheLowBytesOnly) {
    // The high byte varies by half and by row while the low byte stays 0x40: row 1 has 37 % 5 = 2,
    // so its left half is 0x1000 + 0x0200 + 0x40 = 0x1240.
    const Samples highBytes = samplesOf(kWidth, kHeight, [](int x, int y) {
        return uint16_t((x < 8 ? 0x1000 : 0xF000) + (y * 37 % 5 << 8) + 0x40);
    });
    Settings s;
    s.video = true;
    EXPECT_EQ(edgeMap(s, highBytes), constant(0x8000));
    s.video = false;
    EXPECT_NE(edgeMap(s, highBytes), constant(0x8000));
}

TEST(Ccanny, ThresholdsAreSwappedAndFloored) {
    const Samples input = texture(kWidth, kHeight, 21);
    const Samples reference = edgeMap({}, input);
    // An empty reference map would make the equalities below hold for nearly any thresholds.
    EXPECT_NE(reference, constant(0x8000));
    Settings swapped;
    swapped.trh = 400.0f;
    swapped.trl = 900.0f;
    EXPECT_EQ(edgeMap(swapped, input), reference);
    Settings fraction;
    // 900.7 must act like 900 in the map and still be printed with its fraction.
    fraction.trh = 900.7f;
    std::string printed;
    EXPECT_EQ(edgeMap(fraction, input, &printed), reference);
    EXPECT_NE(printed.find("          900.7 trh\n"), std::string::npos) << printed;
    Settings higher;
    // A threshold that really differs must change the map, which shows that this input reacts to
    // trh at all.
    higher.trh = 6000.0f;
    EXPECT_NE(edgeMap(higher, input), reference);
}

// The filters composed in the test give the same map for any settings.
TEST(Ccanny, EqualsTheFiltersComposed) {
    struct Case {
        const char* name;
        Settings settings;
    } cases[] = {{"defaults", {}},
                 {"lp0 2", {2, 3, 900.0f, 400.0f, false}},
                 {"order 5", {0, 5, 3000.0f, 1500.0f, false}},
                 {"order 7 lp0 1", {1, 7, 1500.0f, 700.0f, false}},
                 {"VideoFormat", {0, 3, 300.0f, 100.0f, true}},
                 {"VideoFormat lp0 1", {1, 3, 150.0f, 60.0f, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples textured = texture(kWidth, kHeight, 5);
        const Samples edges = edgeMap(c.settings, textured);
        EXPECT_EQ(edges, composed(c.settings, textured));
        // Two empty maps would agree as well, so the textured input has to give edges. The step
        // input has no such check: under VideoFormat its 0x8000 and 0xCE20 shrink to the low bytes
        // 0 and 0x20.
        EXPECT_NE(edges, constant(0x8000));
        EXPECT_EQ(edgeMap(c.settings, stepAtColumn8()), composed(c.settings, stepAtColumn8()));
    }
}

TEST(Ccanny, PrintsFiveLinesAFrame) {
    std::string printed;
    edgeMap({}, constant(0x8000), &printed);
    // The whole text is compared, so an extra line or another order fails; each number is
    // right-aligned to 15 characters.
    EXPECT_EQ(printed,
              "              3 order\n            900 trh\n            400 trl\n"
              "             16 a.getX()\n             10 a.getY()\n");
}

TEST(Ccanny, EvenApertureFailsAfterTheSettingLinesAndPassesNothing) {
    StepUnderTest step(pixworks(), "ccanny");
    Settings s;
    s.order = 4;
    psv h = headerOf(s);
    // The even order passes with the header without an error; it is the first frame that fails.
    step.put(h);
    const auto frame = frameOf(kWidth, kHeight, stepAtColumn8());
    const int64_t timeBefore = step_base(step).time;
    // The throw is caught inside the capture, so the lines printed before it are kept along with
    // the message.
    std::string message;
    const std::string printed =
        stdout_of([&] { message = thrown_by([&] { step.putCopy(frame->item()); }); });
    EXPECT_EQ(message, "aperture_size wrong");
    // The two size lines of a good frame are missing, so the failure comes before they are
    // printed.
    EXPECT_EQ(printed, "              4 order\n            900 trh\n            400 trl\n");
    EXPECT_EQ(step.out.count(CT_DATA), 0);
    EXPECT_EQ(step_base(step).time, timeBefore);
    // The exchange was done: the item's handle holds the step's zero array.
    EXPECT_EQ(frame->at<uint16_t>(8, 5), 0);
}
