// gfill, gfillms, gfillmm and gfillws through the loaded gpuworks library on
// the context its step init makes: keys, edge cases, failures, headers, and
// whole frames beside the references (fill_references.h).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GpuContext.h"
#include "fill_references.h"
#include "fill_test_frames.h"
#include "fill_test_support.h"
#include "handles.h"
#include "support/gl_context_fixture.h"

using fill_reference::YuyvFrame;
using fill_tests::differing_pixels;
using fill_tests::run_frame;
using fill_tests::run_frames;
using fill_tests::set_key;
using fill_tests::thrown_text;
using fill_tests::yuyv_header;

namespace {

const std::string kGpuworks = GPUWORKS_LIBRARY;
// Other code pairs these with arrays by index (classNames in the first test), so a step added here
// needs its entry at the same position there.
const char* const kGpuSteps[] = {"gfill", "gfillms", "gfillmm", "gfillws"};

// Counts the free entries under the pool's own mutex. The value means little alone: tests take it
// before and after an action, and the drop is the number of handles the action took and still
// holds.
size_t free_handles() {
    HandlePool* pool = harness_pool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    return pool->freeList.size();
}

// The library and the context of its step init, for the whole suite.
class GpuFillSteps : public ::testing::Test {
protected:
    // The process is prepared before the library is loaded, and the init step is created last
    // because it comes out of that library. All of this runs on the thread that later runs the
    // test bodies, which matters because a GL context is current per thread.
    static void SetUpTestSuite() {
        prepare_gpu_test_process();
        library = new StepLibrary(kGpuworks);
        // Keeps what the init step prints out of the test log. googletest allows one capture per
        // stream at a time, so both must be closed again before a test opens its own.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // release() turns the owning pointer into a plain one, so from here the suite owns the
        // step and TearDownTestSuite must delete it.
        init = library->create("init").release();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
    // Reverse order of the set-up: the init step goes first, while the library that created it is
    // still loaded.
    static void TearDownTestSuite() {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        delete init;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        delete library;
    }
    static StepLibrary* library;
    // Held for the whole suite because the context it made serves the steps in every test here
    // except the one that runs on its own thread.
    static cChain* init;
};

StepLibrary* GpuFillSteps::library = nullptr;
cChain* GpuFillSteps::init = nullptr;

// A header whose `group` holds the Int keys, then the Float keys.
psv header_with(int width, int height, const char* group,
                std::initializer_list<std::pair<const char*, int>> ints,
                std::initializer_list<std::pair<const char*, float>> floats = {}) {
    // The C++ type of the value picks the type of the key, so the list a key stands in matters:
    // {"mode", 3.0f} among the floats declares a Float, which a step reading an Int cannot read.
    // The key tests rely on this to force failed reads.
    psv header = yuyv_header(width, height);
    for (const auto& key : ints) set_key(header, group, key.first, key.second);
    for (const auto& key : floats) set_key(header, group, key.first, key.second);
    return header;
}

// gfill's one group read whole: "bright", "contr" and then "reps".
psv gfill_header(int width, int height, int reps) {
    // reps is set separately because header_with writes its Int keys before its Float keys, and
    // here the Int has to follow the two Floats.
    psv header = header_with(width, height, "fill", {}, {{"bright", 1.0f}, {"contr", 1.0f}});
    set_key(header, "fill", "reps", reps);
    return header;
}

}  // namespace

TEST_F(GpuFillSteps, ExportsTypesAndClassNamesAndTimingLines) {
    // The class names do not follow the step names: gfillms must report CpuFillMS and gfillws
    // GpuFillRS. The same strings open the timing lines checked below, so a rename has to change
    // both together.
    const char* classNames[] = {"GpuFill", "CpuFillMS", "GpuFillMinMax", "GpuFillRS"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kGpuSteps[i]);
        EXPECT_EQ(library->typeIn(kGpuSteps[i]), "ANY::ANY");
        EXPECT_EQ(library->typeOut(kGpuSteps[i]), "ANY::ANY");
        const fill_tests::StepRun run = run_frames(*library, kGpuSteps[i], yuyv_header(8, 6),
                                                   {fill_frames::flat_frame(8, 6, 10, 20, 30)});
        // Matches only up to the equals sign, as the measured time differs from run to run.
        EXPECT_NE(run.out.find(std::string(classNames[i]) + " time = "), std::string::npos)
            << run.out;
        // The header, the one frame and the end item. This is an ASSERT so that back() is not
        // reached with an unexpected list.
        ASSERT_EQ(run.items.size(), 3u);
        EXPECT_EQ(run.items.back().eventType, CT_END);
        StepUnderTest step(*library, kGpuSteps[i]);
        EXPECT_STREQ(step.step->className(), classNames[i]);
    }
}

// Each case sends the same scene through a step with three headers. Equality with `same` shows
// which value the step fell back to, and the difference from `different` shows that the key has an
// effect at all; without the second check a step that ignored its keys would pass.
TEST_F(GpuFillSteps, KeyGroupsEndAtTheirFirstFailedRead) {
    // A textured frame: every step changes it, and differently by its keys.
    const YuyvFrame scene = fill_frames::scene_frame(48, 36);
    auto run = [&](const char* step, psv header) {
        return run_frame(*library, step, header, scene);
    };
    struct Case {
        const char* name;
        const char* step;
        psv header;
        psv same;       // a header that must give the same frame
        psv different;  // one that must not
    };
    auto gfill = [](std::function<void(psv&)> keys) {
        psv h = yuyv_header(48, 36);
        keys(h);
        return h;
    };
    // Two behaviours are told apart. In gfill and gfillms a failed read ends the group, so the
    // keys after it keep their defaults. In gfillmm and gfillws only the failed key falls back:
    // with a Float lp0 the step behaves as with lp0 1, yet still takes ww 2 from the same header.
    Case cases[] = {
        {"gfill: an Int bright leaves reps at 2", "gfill", gfill([](psv& h) {
             // bright is read as a Float, so the Int fails and the reps 0 behind it is not
             // reached; the step runs its 2 passes and changes the scene. In `different` both
             // Floats are read, reps 0 counts, and the scene comes back as it was.
             set_key(h, "fill", "bright", 1);
             set_key(h, "fill", "reps", 0);
         }),
         gfill([](psv& h) { set_key(h, "fill", "reps", 2); }),  // no bright: the group ends too
         gfill_header(48, 36, 0)},
        {"gfillms: a Float mode leaves ww at 5", "gfillms",
         header_with(48, 36, "fill", {{"reps", 1}, {"nreps", 5}, {"ww", 1}}, {{"mode", 3.0f}}),
         header_with(48, 36, "fill", {{"reps", 1}, {"nreps", 5}, {"mode", 0}, {"ww", 5}}),
         header_with(48, 36, "fill", {{"reps", 1}, {"nreps", 5}, {"mode", 0}, {"ww", 1}})},
        {"gfillmm: a Float lp0 fails alone", "gfillmm",
         header_with(48, 36, "fill", {{"ww", 2}, {"reps", 1}, {"mode", 1}}, {{"lp0", 0.0f}}),
         header_with(48, 36, "fill", {{"lp0", 1}, {"ww", 2}, {"reps", 1}, {"mode", 1}}),
         header_with(48, 36, "fill", {{"lp0", 0}, {"ww", 2}, {"reps", 1}, {"mode", 1}})},
        {"gfillmm: an Int thresh fails alone", "gfillmm",
         header_with(48, 36, "fill", {{"lp0", 0}, {"mode", 2}, {"thresh", 20}}),
         header_with(48, 36, "fill", {{"lp0", 0}, {"mode", 2}}, {{"thresh", 2.0f}}),
         header_with(48, 36, "fill", {{"lp0", 0}, {"mode", 2}}, {{"thresh", 20.0f}})},
        {"gfillmm: a Float mode fails alone", "gfillmm",
         header_with(48, 36, "fill", {{"lp0", 0}, {"reps", 1}}, {{"mode", 2.0f}}),
         header_with(48, 36, "fill", {{"lp0", 0}, {"reps", 1}, {"mode", 1}}),
         header_with(48, 36, "fill", {{"lp0", 0}, {"reps", 1}, {"mode", 2}})},
        {"gfillws: a Float lp0 fails alone", "gfillws",
         header_with(48, 36, "fillg", {{"ww", 2}}, {{"lp0", 0.0f}}),
         header_with(48, 36, "fillg", {{"lp0", 1}, {"ww", 2}}),
         header_with(48, 36, "fillg", {{"lp0", 0}, {"ww", 2}})},
        {"gfillws: a Float mode fails alone", "gfillws",
         header_with(48, 36, "fillg", {{"lp0", 0}}, {{"mode", 0.0f}}),
         header_with(48, 36, "fillg", {{"lp0", 0}, {"mode", 1}}),
         header_with(48, 36, "fillg", {{"lp0", 0}, {"mode", 0}})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuyvFrame got = run(c.step, c.header);
        EXPECT_EQ(differing_pixels(got, run(c.step, c.same)), 0);
        EXPECT_GT(differing_pixels(got, run(c.step, c.different)), 0);
    }
}

// Covers the two ways a frame can stay the same: no pass or iteration is run (tested on the
// textured scene, where a stray pass would show), or the passes run over a flat frame where there
// is nothing to move towards.
TEST_F(GpuFillSteps, FramesComeBackUnchangedWhereNothingMoves) {
    const YuyvFrame flat = fill_frames::flat_frame(20, 14, 120, 80, 170);
    // A textured frame, which any pass changes.
    const YuyvFrame scene = fill_frames::scene_frame(21, 14);
    struct Case {
        const char* name;
        const char* step;
        psv header;
        // A reference, so the frames must be declared before the cases and outlive them. The size
        // in each header has to match its frame: 21 x 14 for the scene, 20 x 14 for the flat one.
        const YuyvFrame& frame;
        int margin;  // pixels nearer the border may change
    };
    // Only gfill on the flat frame needs a margin: its texture takes texels outside the image as
    // 0, which can darken pixels near the edge. With margin 4 the 20 x 14 frame is checked at x 4
    // to 15 and y 4 to 9.
    const Case cases[] = {
        {"gfill, reps 0", "gfill", gfill_header(21, 14, 0), scene, 0},
        {"gfill, reps -1", "gfill", gfill_header(21, 14, -1), scene, 0},
        {"gfill, a flat frame", "gfill", yuyv_header(20, 14), flat, 4},
        {"gfillms, reps 0", "gfillms", header_with(21, 14, "fill", {{"reps", 0}}), scene, 0},
        {"gfillms, nreps 0", "gfillms", header_with(21, 14, "fill", {{"reps", 2}, {"nreps", 0}}),
         scene, 0},
        {"gfillms, a flat frame", "gfillms", yuyv_header(20, 14), flat, 0},
        {"gfillmm mode 1, a flat frame without low pass", "gfillmm",
         header_with(20, 14, "fill", {{"lp0", 0}}), flat, 0},
        {"gfillws, a flat frame without low pass", "gfillws",
         header_with(20, 14, "fillg", {{"lp0", 0}}), flat, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const YuyvFrame got = run_frame(*library, c.step, c.header, c.frame);
        for (int y = c.margin; y < c.frame.height - c.margin; ++y)
            for (int x = c.margin; x < c.frame.width - c.margin; ++x) {
                // ASSERT leaves the test at the first wrong pixel, so a failure prints one
                // position instead of hundreds, but the remaining cases are then not run.
                ASSERT_EQ(got.luma(x, y), c.frame.luma(x, y)) << x << ", " << y;
                ASSERT_EQ(got.chroma(x, y), c.frame.chroma(x, y)) << x << ", " << y;
            }
    }
}

TEST_F(GpuFillSteps, GfillmmModesBordersAndSmallFrames) {
    const YuyvFrame scene = fill_frames::scene_frame(40, 30);
    // The luma values each mode may write. Mode -1 is expected to give the same two values as mode
    // 3.
    const struct {
        int mode;
        std::set<int> values;
    } modes[] = {{2, {0, 127, 255}}, {3, {0, 1}}, {-1, {0, 1}}};
    for (const auto& m : modes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode));
        psv header =
            header_with(40, 30, "fill", {{"lp0", 1}, {"ww", 2}, {"reps", 4}, {"mode", m.mode}},
                        {{"thresh", 3.0f}});
        const YuyvFrame got = run_frame(*library, "gfillmm", header, scene);
        std::set<int> values;
        // The interior of the 40 x 30 frame without its 2-pixel border: x 2 to 37, y 2 to 27.
        for (int y = 2; y < 28; ++y)
            for (int x = 2; x < 38; ++x) values.insert(got.luma(x, y));
        // Comparing sets checks both directions: no other value occurs, and each listed one does
        // occur. The scene and thresh 3 must therefore produce all of them, so changing either can
        // break this line without any fault in the step.
        EXPECT_EQ(values, m.values);
        EXPECT_EQ(
            differing_pixels(got, fill_reference::gfillmm_frame(scene, 1, 2, 4, m.mode, 3.0f)), 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                if (x >= 2 && y >= 2 && x < 38 && y < 28) continue;
                ASSERT_EQ(got.luma(x, y), scene.luma(x, y))
                    << "the 2-pixel border " << x << ", " << y;
            }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(got.chroma(x, y), scene.chroma(x, y));
    }
    for (int reps : {0}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE("reps 0, mode " + std::to_string(mode) +
                         ": the low-passed luma, truncated");
            // lp0 is left out, so its default of one round applies; that is why the reference
            // below is low-passed once.
            psv header = header_with(40, 30, "fill", {{"reps", reps}, {"mode", mode}});
            const YuyvFrame got = run_frame(*library, "gfillmm", header, scene);
            const fill_reference::Image low = fill_reference::low_passed_luma(scene, 1);
            for (int y = 2; y < 28; ++y)
                for (int x = 2; x < 38; ++x)
                    ASSERT_EQ(got.luma(x, y), fill_reference::luma_byte(low.at(x, y)));
        }
    }
    const struct {
        int width, height;
        // Number of pixels inside the 2-pixel border, (width - 4) * (height - 4): 5 x 5 gives 1, 6
        // x 5 gives 2 * 1 = 2, and a side of 4 gives 0.
        int written;
    } sizes[] = {{5, 5, 1}, {4, 9, 0}, {9, 4, 0}, {6, 5, 2}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const YuyvFrame frame = fill_frames::flat_frame(s.width, s.height, 100, 128, 128);
        psv header = header_with(s.width, s.height, "fill", {{"mode", 2}});
        const YuyvFrame got = run_frame(*library, "gfillmm", header, frame);
        int written = 0;
        // A written pixel becomes 127 and an untouched one stays 100, so counting the lumas that
        // are not 100 counts the writes.
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) written += got.luma(x, y) != 100;
        EXPECT_EQ(written, s.written) << "a flat frame is undecided (127) wherever it is written";
    }
}

TEST_F(GpuFillSteps, GfillmmFramesEqualTheirReference) {
    const YuyvFrame frames[] = {fill_frames::scene_frame(160, 120),
                                fill_frames::block_frame(75, 41, 6)};
    const struct {
        int lp0, ww, reps, mode;
    } cases[] = {{1, 1, 2, 1}, {0, 2, 2, 1}, {1, 1, 2, 0}, {0, 3, 1, 0}};
    for (const YuyvFrame& frame : frames) {
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " ww " + std::to_string(c.ww) +
                         " lp0 " + std::to_string(c.lp0) + " width " + std::to_string(frame.width));
            psv header =
                header_with(frame.width, frame.height, "fill",
                            {{"lp0", c.lp0}, {"ww", c.ww}, {"reps", c.reps}, {"mode", c.mode}});
            const YuyvFrame got = run_frame(*library, "gfillmm", header, frame);
            // The header sets no thresh, so the reference gets 2.0, the value the step falls back
            // to according to the key test above.
            const int differing = differing_pixels(
                got, fill_reference::gfillmm_frame(frame, c.lp0, c.ww, c.reps, c.mode, 2.0f));
            std::cout << "gfillmm mode " << c.mode << " ww " << c.ww << " lp0 " << c.lp0
                      << " width " << frame.width << ": " << differing << " pixels differ\n";
            // Exact equality is required here, unlike for gfillws, where a small share of pixels
            // may differ.
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(GpuFillSteps, GfillwsStepFramesAndTheirReference) {
    // The marked column is the one just left of the step, k - 1. Of the 16 columns 1 to 14 are
    // interior, so k = 2 and k = 15 put the mark on the first and the last interior column, and k
    // = 6 puts it in between.
    for (int k : {2, 6, 15}) {
        SCOPED_TRACE("density, a luma step at column " + std::to_string(k));
        const YuyvFrame step = fill_frames::step_frame(16, 9, k, 50, 200);
        const YuyvFrame got =
            run_frame(*library, "gfillws",
                      header_with(16, 9, "fillg", {{"lp0", 0}, {"mode", 1}, {"ww", 1}}), step);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x) {
                // Rows 0 and 8 belong to the border and keep their luma; with k = 6 only column 5,
                // rows 1 to 7, turns to 255.
                const bool marked = x == k - 1 && y >= 1 && y <= 7;
                ASSERT_EQ(got.luma(x, y), marked ? 255 : step.luma(x, y)) << x << ", " << y;
            }
    }
    const YuyvFrame frames[] = {fill_frames::scene_frame(160, 120),
                                fill_frames::block_frame(75, 41, 6)};
    // The last case has a negative ww, which the density mode accepts; only 0 is refused there.
    const struct { int lp0, mode, ww; } cases[] = {{1, 1, 1}, {0, 1, 2}, {1, 0, 1}, {2, 1, -1}};
    for (const YuyvFrame& frame : frames) {
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " ww " + std::to_string(c.ww) +
                         " lp0 " + std::to_string(c.lp0));
            psv header = header_with(frame.width, frame.height, "fillg",
                                     {{"lp0", c.lp0}, {"mode", c.mode}, {"ww", c.ww}});
            // The same frame goes in twice, so that anything the step carries over from one frame
            // to the next shows as a difference between the two results.
            const fill_tests::StepRun run = run_frames(*library, "gfillws", header, {frame, frame});
            ASSERT_EQ(run.frames.size(), 2u);
            char line[32];
            // 15 columns for the number and 6 characters for the rest make 21, which fits the
            // buffer with its terminator. The output of the two frames has to begin with this line
            // twice.
            std::snprintf(line, sizeof line, "%15d mode\n", c.mode);
            EXPECT_EQ(run.out.substr(0, 2 * std::strlen(line)), std::string(line) + line);
            const int differing = differing_pixels(
                run.frames[0], fill_reference::gfillws_frame(frame, c.lp0, c.mode, c.ww));
            std::cout << "gfillws mode " << c.mode << " ww " << c.ww << " lp0 " << c.lp0
                      << " width " << frame.width << ": " << differing
                      << " pixels differ from the reference\n";
            // Allows one pixel in 200: 96 for 160 x 120, and 15 for 75 x 41 after integer
            // division. When two neighbours are nearly equal, a tiny float difference can change
            // which one is lowest and send the pixel to another sink, whose value may be quite
            // different.
            EXPECT_LE(differing, frame.width * frame.height / 200)
                << "only near-ties of the landscape";
            EXPECT_EQ(differing_pixels(run.frames[0], run.frames[1]), 0)
                << "frames do not depend on earlier ones";
        }
    }
}

TEST_F(GpuFillSteps, OddWidthsKeepTheirLastPixelsColour) {
    for (const char* step : {"gfill", "gfillms"}) {
        SCOPED_TRACE(step);
        const YuyvFrame flat = fill_frames::flat_frame(13, 9, 90, 100, 160);
        const YuyvFrame got = run_frame(*library, step, yuyv_header(13, 9), flat);
        // Row 4 is the only one of the 9 rows with four rows on either side, which keeps the check
        // clear of the edge effects of gfill. Pixel 6 is even and holds the U, 100; pixel 7 is odd
        // and holds the V, 160.
        EXPECT_EQ(got.luma(6, 4), 90);
        EXPECT_EQ(got.chroma(6, 4), 100);
        EXPECT_EQ(got.chroma(7, 4), 160);
    }
}

TEST_F(GpuFillSteps, RefusesKeysThatWouldDivideByZero) {
    // The limit on ww differs by step: at least 1 for gfillms, at least 0 for gfillmm, and for
    // gfillws anything but 0, and that only while mode is not 0. The gfillms cases spell out reps,
    // nreps and mode because a missing key would end the group before ww is read.
    const struct {
        const char* step;
        psv header;
        std::string thrown;
    } cases[] = {
        {"gfillms", header_with(8, 6, "fill", {{"reps", 2}, {"nreps", 5}, {"mode", 0}, {"ww", 0}}),
         "gfillms: [fill.ww] is 0, it must be at least 1"},
        {"gfillms", header_with(8, 6, "fill", {{"reps", 2}, {"nreps", 5}, {"mode", 0}, {"ww", -3}}),
         "gfillms: [fill.ww] is -3, it must be at least 1"},
        {"gfillmm", header_with(8, 6, "fill", {{"ww", -1}}),
         "gfillmm: [fill.ww] is -1, it must be at least 0"},
        {"gfillws", header_with(8, 6, "fillg", {{"ww", 0}}),
         "gfillws: [fillg.ww] is 0, it must not be 0 for the density landscape (fillg.mode not 0)"},
        {"gfillmm", header_with(8, 6, "fill", {{"ww", 0}}), ""},
        {"gfillws", header_with(8, 6, "fillg", {{"ww", 0}, {"mode", 0}}), ""},
        {"gfillws", header_with(8, 6, "fillg", {{"ww", -2}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.thrown);
        StepUnderTest step(*library, c.step);
        testing::internal::CaptureStdout();
        psv header = c.header;
        EXPECT_EQ(thrown_text([&] { step.put(header); }), c.thrown);
        testing::internal::GetCapturedStdout();
        // A refused header must not travel on to the next step, while an accepted one is passed on
        // exactly once.
        EXPECT_EQ(step.out.count(CT_HEADER), c.thrown.empty() ? 1 : 0);
    }
}

// One step object goes through the whole sequence, so the order matters: refused headers leave it
// without a set-up, the next two set it up at 8 x 6 and then 12 x 10, and the later items are
// judged against that state. The checks are EXPECTs, so a failed one does not leave the test with
// the capture still open.
TEST_F(GpuFillSteps, HeadersFramesWithoutHandlesAndFailures) {
    for (const char* name : kGpuSteps) {
        SCOPED_TRACE(name);
        StepUnderTest step(*library, name);
        testing::internal::CaptureStdout();
        psv noX = make_item(CT_HEADER);
        noX.declare("dataY", 6, true);
        EXPECT_EQ(thrown_text([&] { step.put(noX); }), "[dataX] not found");
        EXPECT_EQ(step.out.passed.size(), 0u);
        // The header without dataX was refused, so it must not count as a set-up and this frame
        // has to fail as well.
        TestFrame frame(fmt::u_1x16, 8, 6);
        EXPECT_EQ(thrown_text([&] { step.putCopy(frame.item()); }),
                  std::string(name) + ": data item before any stream header set the step up");
        psv rgb = make_header(8, 6, "CPU::u_1x8");
        EXPECT_EQ(thrown_text([&] { step.put(rgb); }),
                  std::string(name) +
                      ": [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only");
        psv floats = make_header(8, 6, "CPU::f_1x32");
        EXPECT_NE(thrown_text([&] { step.put(floats); }).find("[dataFormat] is CPU::f_1x32"),
                  std::string::npos);

        // Taken after the refused headers and before the first accepted one, so the difference
        // below is what one set-up holds.
        const size_t before = free_handles();
        step.putCopy(yuyv_header(8, 6));
        const size_t held = before - free_handles();
        // The larger size needs new textures. An equal count means the first set was given back; a
        // step that kept it would hold more handles after each new header.
        step.putCopy(yuyv_header(12, 10));
        EXPECT_EQ(before - free_handles(), held) << "a new header replaces the textures";
        TestFrame large(fmt::u_1x16, 12, 10);
        step.putCopy(large.item());
        EXPECT_EQ(step.out.count(CT_DATA), 1) << "frames of the new size";
        // The 8 x 6 frame was right for the previous header and is now the wrong size. It must
        // fail with a text that starts with the step's name (rfind at position 0 tests the prefix)
        // and must not be passed on.
        const std::string wrong = thrown_text([&] { step.putCopy(frame.item()); });
        EXPECT_EQ(wrong.rfind(std::string(name) + ": ", 0), 0u) << wrong;
        EXPECT_EQ(step.out.count(CT_DATA), 1);
        // A data item that carries only a record and no image. It goes through even though the
        // step is set up for frames, which raises the count to 2.
        psv record = make_item(CT_DATA);
        record.declare("nsdata", 2, true);
        step.put(record);
        EXPECT_EQ(step.out.count(CT_DATA), 2) << "an item without a frame passes unchanged";
        // A header built with a null format is not refused like the unsupported formats above: it
        // is passed on, marked CT_NOFORMAT.
        psv marked = make_header(8, 6, nullptr);
        step.put(marked);
        EXPECT_EQ(step.out.passed.back().eventType, CT_NOFORMAT);
        testing::internal::GetCapturedStdout();
    }
}

// The context is current only on the suite's thread, so a step set up on a new thread finds none.
// It has to throw while handling the header, before passing it on, and not later at the first
// frame.
TEST_F(GpuFillSteps, AGpuStepOnAThreadWithoutContextFailsItsSetUp) {
    for (const char* name : kGpuSteps) {
        SCOPED_TRACE(name);
        std::string thrown;
        // The step is created, used and destroyed on this thread. The lambda writes `thrown` by
        // reference, and the main thread reads it only after join(), so no lock is needed.
        std::thread stage([&] {
            StepUnderTest step(*library, name);
            psv header = yuyv_header(8, 6);
            thrown = thrown_text([&] { step.put(header); });
            EXPECT_EQ(step.out.passed.size(), 0u);
        });
        stage.join();
        EXPECT_NE(thrown.find("getGPU()"), std::string::npos) << thrown;
    }
}
