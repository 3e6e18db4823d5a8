// ccanny2a and ccanny2c through the loaded library: straight runs of the
// frame's edges drawn into the frame itself.
#include <algorithm>
#include <string>
#include <vector>

#include "box_filters.h"
#include "canny.h"
#include "chain_drawing.h"
#include "edge_chains.h"
#include "local_peaks.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

constexpr int kWidth = 40, kHeight = 20;

struct StepRun {
    Samples frame;
    std::string printed;
    std::string thrown;
    int passed = 0;
};

// One frame of width x height through `step` under `keys`.
StepRun runStep(const char* step, const Samples& input,
                const std::function<void(psv&)>& keys = nullptr, int width = kWidth,
                int height = kHeight) {
    StepUnderTest s(pixworks(), step);
    psv h = header(width, height);
    if (keys) keys(h);
    s.put(h);
    const auto frame = frameOf(width, height, input);
    StepRun run;
    run.printed = stdout_of([&] { run.thrown = thrown_by([&] { s.putCopy(frame->item()); }); });
    const cArray& a = frame->pixels();  // in place: the item's own array
    run.frame.assign(reinterpret_cast<const uint16_t*>(a.data),
                     reinterpret_cast<const uint16_t*>(a.data) + a.dx * a.dy);
    run.passed = s.out.count(CT_DATA);
    return run;
}

std::function<void(psv&)> ocv(const char* key, int value) {
    return [=](psv& h) { setKey(h, "OCV", key, value); };
}

std::string runCountLine(int n) {
    std::string number = std::to_string(n);
    return std::string(15 - number.size(), ' ') + number + " fvertsArray.size()\n";
}

// A line of `value` above 0x8000 on row 8, x = 5 to 34.
Samples lineOnRow8(uint16_t value = 100) {
    return samplesOf(kWidth, kHeight, [=](int x, int y) {
        return uint16_t(y == 8 && x >= 5 && x <= 34 ? 0x8000 + value : 0x8000);
    });
}

// A bright block of 20000 over columns 10 .. 29 and rows 5 .. 14.
Samples block(int width = kWidth, int height = kHeight) {
    return samplesOf(width, height, [](int x, int y) {
        return uint16_t(x >= 10 && x <= 29 && y >= 5 && y <= 14 ? 0x8000 + 20000 : 0x8000);
    });
}

}  // namespace

TEST(Ccanny2, UniformFrameGivesNoRunAndStaysAsItWas) {
    for (const char* step : {"ccanny2a", "ccanny2c"}) {
        for (uint16_t value : {uint16_t(0x8000), uint16_t(0x8000 + 50), uint16_t(0x1234)}) {
            SCOPED_TRACE(std::string(step) + " " + std::to_string(value));
            const StepRun run = runStep(step, Samples(kWidth * kHeight, value));
            EXPECT_EQ(run.printed, runCountLine(0));
            EXPECT_EQ(run.frame, Samples(kWidth * kHeight, value));
            EXPECT_EQ(run.passed, 1);
        }
    }
}

// The line's marks are the line itself: the tracer's two runs of 30 points,
// x = 34 down to 9, 7, 6, 5, 6 and x = 5 to 34, drawn in that order, so the
// second run's points cover the first's end pair at 326 and its own end pairs
// stand at an odd (325: x 5) and an even (354: x 34) index.
TEST(Ccanny2, Ccanny2cDrawsTheRunsOfALine) {
    const StepRun run = runStep("ccanny2c", lineOnRow8());
    EXPECT_EQ(run.printed, runCountLine(2));
    Samples expected = lineOnRow8();
    for (int x = 5; x <= 34; ++x) expected[8 * kWidth + x] = 0x00FF;
    for (int x : {4, 5, 34, 35}) expected[8 * kWidth + x] = 0xFFFF;
    EXPECT_EQ(run.frame, expected);
    // The line in the low bytes under scrambled high bytes, with VideoFormat.
    const Samples scrambled = samplesOf(kWidth, kHeight, [](int x, int y) {
        return uint16_t(((x * 37 + y * 11) & 0xFF) << 8 | (y == 8 && x >= 5 && x <= 34 ? 100 : 0));
    });
    const StepRun video =
        runStep("ccanny2c", scrambled, [](psv& h) { h.declare("VideoFormat", 0, true); });
    EXPECT_EQ(video.printed, runCountLine(2));
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (expected[i] == 0x00FF || expected[i] == 0xFFFF) {
            EXPECT_EQ(video.frame[i], expected[i]) << i;
        } else {
            EXPECT_EQ(video.frame[i], scrambled[i]) << i;
        }
    }
}

// ccanny2a from Canny's marks, and both steps on a block: what the steps
// draw equals the filters, tracer and drawing composed here.
TEST(Ccanny2, DrawnRunsEqualTheMarkingTracerAndDrawingComposed) {
    struct Case {
        const char* step;
        int lp0;
        Samples input;
    } cases[] = {{"ccanny2a", 0, block()},
                 {"ccanny2a", 2, block()},
                 {"ccanny2a", 0, texture(kWidth, kHeight, 9)},
                 {"ccanny2c", 0, block()},
                 {"ccanny2c", 1, texture(kWidth, kHeight, 9)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " lp0 " + std::to_string(c.lp0));
        const bool canny = std::string(c.step) == "ccanny2a";
        Matrix<float> a, b(kHeight, kWidth);
        convertFrameSamples(c.input.data(), kWidth, kHeight, false, a);
        for (int i = 0; i < c.lp0; ++i) lowPass(a, 3);
        std::vector<int32_t> marks(kWidth * kHeight, 0);
        if (canny) {
            Canny(a, b, 400.0, 900.0, 3);
            for (int y = 2; y < kHeight - 2; ++y)
                for (int x = 2; x < kWidth - 2; ++x)
                    marks[y * kWidth + x] = b[y][x] != 0.0f ? kMarkedPixel : 0;
        } else {
            markLocalPeaks(a, marks.data());
        }
        const ChainRuns runs =
            traceEdgeChains(marks.data(), kWidth, kHeight,
                            canny ? ChainTraceParams::canny2a() : ChainTraceParams::canny2c());
        Samples expected = c.input;
        drawChainRuns(runs, expected.data(), kWidth, kHeight);
        const StepRun run = runStep(c.step, c.input, ocv("lp0", c.lp0));
        EXPECT_GT(runs.size(), 0u);
        EXPECT_EQ(run.printed, runCountLine(int(runs.size())));
        EXPECT_EQ(run.frame, expected);
    }
}

TEST(Ccanny2, ClearLeaves0x8000OutsideTheRuns) {
    for (const char* step : {"ccanny2a", "ccanny2c"}) {
        SCOPED_TRACE(step);
        const Samples input = samplesOf(kWidth, kHeight, [](int x, int y) {
            return uint16_t(x >= 10 && x <= 29 && y >= 5 && y <= 14 ? 0x8000 + 20000
                                                                    : 0x8000 - 100 + x);
        });
        const StepRun drawn = runStep(step, input);
        const StepRun cleared = runStep(step, input, ocv("clear", 1));
        int runPixels = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const bool onRun = drawn.frame[i] == 0x00FF || drawn.frame[i] == 0xFFFF;
            runPixels += onRun;
            EXPECT_EQ(cleared.frame[i], onRun ? drawn.frame[i] : 0x8000) << i;
            if (!onRun) {
                EXPECT_EQ(drawn.frame[i], input[i]) << i;
            }
        }
        EXPECT_GT(runPixels, 20);
    }
}

TEST(Ccanny2, NothingIsMarkedWithinTwoPixelsOfTheBorder) {
    // Stripes of 7 pixels right across the frame, each way.
    const Samples stripes[] = {
        samplesOf(kWidth, kHeight,
                  [](int x, int) { return uint16_t(0x8000 + (x / 7 % 2 ? 15000 : -15000)); }),
        samplesOf(kWidth, kHeight,
                  [](int, int y) { return uint16_t(0x8000 + (y / 7 % 2 ? 15000 : -15000)); })};
    for (const char* step : {"ccanny2a", "ccanny2c"}) {
        for (const Samples& input : stripes) {
            SCOPED_TRACE(std::string(step) + (&input == &stripes[0] ? " across" : " down"));
            const StepRun run = runStep(step, input, ocv("clear", 1));
            int nearBorder = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const uint16_t s = run.frame[y * kWidth + x];
                    const bool inside = x >= 2 && x <= kWidth - 3 && y >= 2 && y <= kHeight - 3;
                    // An end pair reaches one pixel further along its row.
                    const bool pairInside = x >= 1 && x <= kWidth - 2 && y >= 2 && y <= kHeight - 3;
                    if (s == 0x00FF) {
                        EXPECT_TRUE(inside) << x << "," << y;
                    }
                    if (s == 0xFFFF) {
                        EXPECT_TRUE(pairInside) << x << "," << y;
                    }
                    nearBorder +=
                        s != 0x8000 && (x <= 3 || x >= kWidth - 4 || y <= 3 || y >= kHeight - 4);
                }
            }
            // ccanny2c starts no chain on a row whose marks run on into
            // its right margin: its horizontal edges stay undrawn.
            const bool traced = &input == &stripes[0] || std::string(step) == "ccanny2a";
            EXPECT_EQ(nearBorder > 0, traced);
        }
    }
}

TEST(Ccanny2, Ccanny2cNeedsSevenPixelsEachWay) {
    struct Case {
        const char* name;
        int width, height;
        bool runs;
    } cases[] = {{"6 wide", 6, 24, false},
                 {"7 wide", 7, 24, true},
                 {"6 high", 24, 6, false},
                 {"7 high", 24, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A line through the middle, along the longer side; a row ends where
        // a chain may start (its last pixel at most four from the border).
        const Samples input = samplesOf(c.width, c.height, [&](int x, int y) {
            const bool onLine = c.width < c.height ? x == 3 && y >= 2 && y < c.height - 2
                                                   : y == 3 && x >= 2 && x <= c.width - 5;
            return uint16_t(onLine ? 0x8000 + 100 : 0x8000);
        });
        const StepRun run = runStep("ccanny2c", input, nullptr, c.width, c.height);
        EXPECT_EQ(run.printed == runCountLine(0), !c.runs) << run.printed;
    }
}

TEST(Ccanny2, Ccanny2cIgnoresOrderAndThresholds) {
    const Samples input = texture(kWidth, kHeight, 4);
    const StepRun reference = runStep("ccanny2c", input);
    const StepRun other = runStep("ccanny2c", input, [](psv& h) {
        setKey(h, "OCV", "order", 4);
        setKey(h, "OCV", "trh", 1.0f);
        setKey(h, "OCV", "trl", 20000.0f);
    });
    EXPECT_EQ(other.thrown, "");
    EXPECT_EQ(other.frame, reference.frame);
    EXPECT_EQ(other.printed, reference.printed);
}

TEST(Ccanny2, Ccanny2aEvenApertureFailsWithTheFrameAlreadyCleared) {
    const StepRun run = runStep("ccanny2a", block(), [](psv& h) {
        setKey(h, "OCV", "order", 4);
        setKey(h, "OCV", "clear", 1);
    });
    EXPECT_EQ(run.thrown, "aperture_size wrong");
    EXPECT_EQ(run.passed, 0);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.frame, Samples(kWidth * kHeight, 0x8000));
}
