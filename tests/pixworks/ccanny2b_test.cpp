// ccanny2b through the loaded library: the line projection of the central
// disc's edges drawn over the smoothed frame, in place.
#include <algorithm>
#include <string>
#include <vector>

#include "box_filters.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// A bright bar of `value` across the flat frame: along the columns x0 .. x1
// of the rows y0 .. y1.
Samples bar(int x0, int x1, int y0, int y1, int value = 8000) {
    return samplesOf(kWidth, kHeight, [=](int x, int y) {
        return uint16_t(x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 0x8000 + value : 0x8000);
    });
}

// The row of the largest sample among the columns of the central square.
int brightestRow(const Samples& frame) {
    size_t best = size_t(60);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 60; x < 260; ++x)
            if (frame[size_t(y) * kWidth + x] > frame[best]) best = size_t(y) * kWidth + x;
    return int(best / kWidth);
}

}  // namespace

// With the thresholds fixed, the keys of "OCV" change nothing.
TEST(Ccanny2b, IgnoresItsKeys) {
    const Samples input = bar(150, 154, 40, 200);
    const Samples plain = outputOf("ccanny2b", kWidth, kHeight, input);
    EXPECT_NE(plain, input);
    EXPECT_EQ(outputOf("ccanny2b", kWidth, kHeight, input,
                       [](psv& h) {
                           setKey(h, "OCV", "lp0", 4);
                           setKey(h, "OCV", "order", 7);
                           setKey(h, "OCV", "clear", 1);
                           setKey(h, "OCV", "trh", 5.0f);
                           setKey(h, "OCV", "trl", 1.0f);
                       }),
              plain);
}

// A vertical bar's edges project to the direction near 0 (and its reverse
// near pi), drawn at the top and bottom of the frame; a horizontal bar's to
// the direction near pi / 2, drawn in the middle rows.
TEST(Ccanny2b, LinesShowInTheRowOfTheirDirection) {
    struct Case {
        const char* name;
        Samples input;
        std::vector<std::pair<int, int>> rows;  // ranges the brightest row lies in
    } cases[] = {
        {"vertical bar", bar(150, 154, 30, 210), {{0, 8}, {kHeight - 8, kHeight - 1}}},
        {"horizontal bar", bar(90, 230, 118, 122), {{kHeight / 2 - 6, kHeight / 2 + 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = brightestRow(outputOf("ccanny2b", kWidth, kHeight, c.input));
        bool within = false;
        for (auto [from, to] : c.rows) within = within || (row >= from && row <= to);
        EXPECT_TRUE(within) << row;
    }
}

// Outside the central square the frame is the smoothed frame: once, its two
// outermost rows and columns 0, three more times; the three smoothings
// reach three columns into the square's sides.
TEST(Ccanny2b, BesideTheCentralSquareTheFrameIsSmoothed) {
    const Samples input = texture(kWidth, kHeight, 6);
    for (bool video : {false, true}) {
        SCOPED_TRACE(video ? "VideoFormat" : "words");
        Matrix<float> b;
        convertFrameSamples(input.data(), kWidth, kHeight, video, b);
        lowPass(b, 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2) b[y][x] = 0.0f;
            }
        }
        const Matrix<float> beside(b);
        for (int i = 0; i < 3; ++i) lowPass(b, 3);
        Samples smoothed(input.size());
        encodeFrameSamples(b, smoothed.data());
        const Samples out = outputOf("ccanny2b", kWidth, kHeight, input, [=](psv& h) {
            if (video) videoFormat(h);
        });
        int differing = 0, inside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + x;
                if (x <= 37 || x >= 283)
                    differing += out[i] != smoothed[i];
                else if (x >= 45 && x <= 275 && y >= 4 && y <= kHeight - 5)
                    inside += out[i] != smoothed[i];
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(inside, 100 * 200);
    }
}

// No edge in the disc: the projection sums to 0 and its scaling would divide
// by zero; the square shows the zeros, smoothed, not NaN.
TEST(Ccanny2b, EdgeFreeDiscShowsZeros) {
    struct Case {
        const char* name;
        int width, height;
        uint16_t value;
        bool video;
    } cases[] = {{"0x8000", kWidth, kHeight, 0x8000, false},
                 {"VideoFormat, low bytes 0", kWidth, kHeight, 0x7700, true},
                 {"higher than wide", 90, 160, 0x8000, false},
                 {"2 x 2", 2, 2, 0x8000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples out = outputOf("ccanny2b", c.width, c.height,
                                     Samples(size_t(c.width) * c.height, c.value), [=](psv& h) {
                                         if (c.video) videoFormat(h);
                                     });
        EXPECT_EQ(out, Samples(size_t(c.width) * c.height, 0x8000));
    }
}

// A frame higher than wide: the projection covers its full width.
TEST(Ccanny2b, FrameHigherThanWideIsCoveredAcrossItsWidth) {
    constexpr int kNarrow = 90, kTall = 160;
    const Samples input = samplesOf(kNarrow, kTall, [](int x, int y) {
        return uint16_t(0x8000 + (x > 40 && x < 50 && y > 20 && y < 140 ? 9000 : 0));
    });
    const Samples out = outputOf("ccanny2b", kNarrow, kTall, input);
    // Beside the bar the smoothed frame is 0x8000; in the middle rows the
    // bar's spread projection shows there, up to three columns from the sides.
    for (int y = 70; y <= 90; ++y) {
        for (int x : {3, 20, 70, 86}) EXPECT_GT(out[size_t(y) * kNarrow + x], 0x8000 + 50) << x;
    }
}

// In place: the item that arrived passes on, its members as they were; only
// the pixels of its handle change.
TEST(Ccanny2b, PassesTheItemOnUnchangedButForItsPixels) {
    StepUnderTest step(pixworks(), "ccanny2b");
    psv h = header(kWidth, kHeight);
    step.put(h);
    const auto frame = frameOf(kWidth, kHeight, bar(150, 154, 40, 200));
    psv item = frame->item();
    item.declare("tag", 17, true);
    const int members = int(item.rNs().size());
    const cNameSpace* passedOn = nullptr;
    step.out.onItem = [&](psv& passed) { passedOn = &passed.rNs(); };
    stdout_of([&] { step.put(item); });
    EXPECT_EQ(passedOn, &item.rNs());
    EXPECT_EQ(int(item.rNs().size()), members);
    EXPECT_EQ(item["tag"].rInt(), 17);
    EXPECT_EQ(item["eventType"].rInt(), CT_DATA);
    EXPECT_EQ(item["handle"].rInt(), int(frame->handle()));
    EXPECT_NE(passedSamples(*step.out.ofType(CT_DATA).at(0)), bar(150, 154, 40, 200));
}
