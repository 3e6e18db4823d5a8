// glance under Xvfb showing what `run` sends it: YUYV frames of colour
// blocks (cjread, cyuv, sender) and 16-bit grey frames (cjread, c3t1,
// sender) through their window and level, one run after another.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cArray.h"
#include "glance_harness.h"
#include "runner_harness.h"
#include "x_window_input.h"

using namespace glance_e2e;
using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

constexpr int kWidth = 640, kHeight = 480;
// Blocks of 160 x 240: four across, two down.
constexpr int kBlockWidth = 160, kBlockHeight = 240;

struct Block {
    int column, row;
    // The block's centre pixel in the frame and in the window (the frame
    // fills the window: 640 x 480 at 1.6 window pixels a pixel).
    int frameX() const { return column * kBlockWidth + kBlockWidth / 2; }
    int frameY() const { return row * kBlockHeight + kBlockHeight / 2; }
    int windowX() const { return static_cast<int>((frameX() + 0.5) * 1.6); }
    int windowY() const { return static_cast<int>((frameY() + 0.5) * 1.6); }
};

std::vector<Block> blocks() {
    std::vector<Block> all;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) all.push_back({column, row});
    return all;
}

// Frames of eight flat colour blocks (block k of frame f has colour k + f).
void write_block_frames(const RunDirectory& dir, const std::vector<std::array<uint8_t, 3>>& colours,
                        int frames) {
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> rgb(static_cast<size_t>(kWidth * kHeight * 3));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const size_t k = (x / kBlockWidth + 4 * (y / kBlockHeight) + f) % colours.size();
                std::copy(colours[k].begin(), colours[k].end(), rgb.begin() + 3 * (y * kWidth + x));
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.ppm", f);
        write_ppm(dir.path(name), kWidth, kHeight, rgb);
    }
}

// The last frame's pixel array in the run's recording.
cArray last_frame(const RunDirectory& dir, const std::string& file) {
    cArray frame;
    for (const psv& record : dir.records(file))
        if (record.isFound("data")) frame = record["data"].rCa();
    return frame;
}

// Runs the chain of `steps` into the viewer, recording its items.
RunResult send_run(const RunDirectory& dir, int port, const std::vector<std::string>& steps,
                   const std::string& members = "") {
    dir.write("send.txt",
              sending_stage(steps, port,
                            "  struct load { string name = \"frame0000.ppm\" }\n" + members));
    return dir.run("-c send.txt -out sent.rec");
}

// Waits until every block's centre shows its expected colour (within 2);
// the screenshot, each block that does not checked as a failure.
XwdImage shown_blocks(ScreenWatch& screen, const std::function<XwdImage::Pixel(const Block&)>& expected,
                      const std::function<std::string(const Block&)>& which) {
    XwdImage shot;
    screen.waitFor(
        [&](const XwdImage& image) {
            for (const Block& b : blocks())
                if (!near(image.at(b.windowX(), b.windowY()), expected(b))) return false;
            return true;
        },
        kLimit, &shot);
    for (const Block& b : blocks()) {
        EXPECT_TRUE(near(shot.at(b.windowX(), b.windowY()), expected(b)))
            << which(b) << " shows " << describe(shot.at(b.windowX(), b.windowY())) << " for "
            << describe(expected(b));
    }
    return shot;
}

bool white(const XwdImage::Pixel& p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }

// The frame around the view: its four sides from (20, 20) to (1014, 758),
// its corners cut by 5 (window pixels, y upwards).
void expect_cut_corner_frame(const XwdImage& image) {
    auto at = [&](int x, int y) { return white(image.at(x, kWindowHeight - 1 - y)); };
    for (int x : {100, 512, 900}) {
        EXPECT_TRUE(at(x, 20)) << "bottom side at " << x;
        EXPECT_TRUE(at(x, 758)) << "top side at " << x;
        EXPECT_FALSE(at(x, 19) || at(x, 21) || at(x, 757) || at(x, 759));
    }
    for (int y : {100, 384, 600}) {
        EXPECT_TRUE(at(20, y)) << "left side at " << y;
        EXPECT_TRUE(at(1014, y)) << "right side at " << y;
        EXPECT_FALSE(at(19, y) || at(21, y) || at(1013, y) || at(1015, y));
    }
    for (auto corner : {std::pair<int, int>{20, 20}, {1014, 20}, {20, 758}, {1014, 758}})
        EXPECT_FALSE(at(corner.first, corner.second)) << "cut corner";
    EXPECT_TRUE(at(22, 23)) << "the bottom left corner's diagonal";
    EXPECT_TRUE(at(1012, 755)) << "the top right corner's diagonal";
}

// Yellow pixels of the counter line at the bottom left.
int counter_pixels(const XwdImage& image) {
    int yellow = 0;
    for (int y = 680; y < kWindowHeight - 22; ++y)
        for (int x = 30; x < 330; ++x) {
            const XwdImage::Pixel& p = image.at(x, y);
            if (p.r > 200 && p.g > 200 && p.b < 90) ++yellow;
        }
    return yellow;
}

TEST(GlanceFrames, ShowsEachRunsFramesBlockByBlockAndTheGreyOnesThroughWindowAndLevel) {
    Glance glance;
    const int port = glance.port();
    ASSERT_GT(port, 0) << glance.process().output() << glance.process().errors();
    ScreenWatch screen(frame_buffer_file());

    // Two runs of YUYV frames, the second with the colours moved on.
    const std::vector<std::array<uint8_t, 3>> colours = {
        {230, 30, 30},  {30, 200, 40},   {20, 40, 220},   {240, 230, 30}, {30, 220, 230},
        {220, 40, 220}, {128, 128, 128}, {250, 250, 250}, {90, 60, 20}};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunDirectory dir("glance_video" + std::to_string(run));
        write_block_frames(dir, colours, run + 1);
        const RunResult sent = send_run(dir, port, {"cjread", "cyuv", "sender"});
        ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
        ASSERT_TRUE(glance.waitForOutput("catch...", run)) << glance.process().output();
        const cArray frame = last_frame(dir, "sent.rec");
        ASSERT_EQ(frame.dx, kWidth);
        const uint8_t* yuyv = static_cast<const uint8_t*>(frame.getOffset(0, 0, 0));
        auto expected = [&](const Block& b) {
            const uint8_t* group = yuyv + 2 * (b.frameY() * kWidth + (b.frameX() & ~1));
            return shown_colour(group[2 * (b.frameX() & 1)], group[1], group[3]);
        };
        const XwdImage shot = shown_blocks(screen, expected, [](const Block& b) {
            return "block " + std::to_string(b.column) + ", " + std::to_string(b.row);
        });
        ASSERT_FALSE(::testing::Test::HasFailure());
        expect_cut_corner_frame(shot);
        EXPECT_GT(counter_pixels(shot), 40) << "the counter line";
    }
    const std::string out = glance.process().output();
    EXPECT_EQ(glance.count("         Header \"Header\"\n"), 2) << out;
    EXPECT_EQ(glance.count("end::Int eventType = 1003;\n"), 2) << out;
    EXPECT_EQ(glance.count("income connection! \"income connection!\"\n"), 2) << out;
    EXPECT_LT(out.find("end::"), out.find("catch...")) << "the end item before the close";

    // Grey frames: the samples c3t1 makes of the blocks, through the
    // header's window and level (none: 256 and 128).
    const std::vector<std::array<uint8_t, 3>> greys = {{0, 0, 0},   {64, 0, 0},     {128, 0, 0},
                                                       {160, 0, 0}, {255, 255, 0},  {255, 255, 255},
                                                       {0, 0, 90},  {100, 100, 100}};
    const struct {
        const char* name;
        const char* viewer;
        int window, level;
    } settings[] = {
        {"no viewer block", "", 256, 128},
        {"a viewer block", "  struct viewer { int window = 64 int level = 100 }\n", 64, 100}};
    int runs = 2;
    for (const auto& s : settings) {
        SCOPED_TRACE(s.name);
        RunDirectory dir("glance_grey" + std::to_string(runs));
        write_block_frames(dir, greys, 1);
        const RunResult sent = send_run(dir, port, {"cjread", "c3t1", "sender"}, s.viewer);
        ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
        ASSERT_TRUE(glance.waitForOutput("catch...", ++runs));
        const cArray frame = last_frame(dir, "sent.rec");
        auto sample = [&](const Block& b) {
            return *reinterpret_cast<const uint16_t*>(frame.getOffset(b.frameX(), b.frameY(), 0));
        };
        auto expected = [&](const Block& b) {
            const uint8_t grey = static_cast<uint8_t>(shown_grey(sample(b), s.window, s.level));
            return XwdImage::Pixel{grey, grey, grey};
        };
        const XwdImage shot =
            shown_blocks(screen, expected, [&](const Block& b) { return "sample " + std::to_string(sample(b)); });
        if (s.window == 256) {
            // The three cases of the default mapping.
            EXPECT_EQ(sample(blocks()[0]), 32768);
            EXPECT_LE(shot.at(blocks()[0].windowX(), blocks()[0].windowY()).r, 2)
                << "32768 is black";
            EXPECT_NEAR(sample(blocks()[2]), 32896, 1);
            EXPECT_NEAR(shot.at(blocks()[2].windowX(), blocks()[2].windowY()).r, 128, 2)
                << "mid grey";
            EXPECT_GE(sample(blocks()[4]), 33024);
            EXPECT_GE(shot.at(blocks()[4].windowX(), blocks()[4].windowY()).r, 253) << "white";
        }
    }
    XWindowInput input("viewer");
    input.key('q');
    EXPECT_EQ(glance.process().waitForExit(kLimit), 0);
}

}  // namespace
