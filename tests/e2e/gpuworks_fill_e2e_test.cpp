// The fill steps and cpaint run by the built `run` on Mesa without a display,
// on the configurations in gpuworks/: numbered frames of the synthetic scene
// (320 x 240 and 640 x 480) and of flat blocks and luma steps made here,
// read by cjread and turned into YUYV video by cyuv. Each step's output is
// checked against the plain references of tests/gpuworks/fill_references.h,
// applied to the frames of the source chain run alone; then every step after
// each source whose frames it takes, across a copy ring and a replay.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "gpuworks/fill_references.h"
#include "gpuworks/fill_test_frames.h"
#include "jpeg_file.h"
#include "runner_harness.h"

using fill_reference::YuyvFrame;
using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// An RGB frame, 3 bytes a pixel.
struct RgbFrame {
    int width = 0;
    int height = 0;
    // Rows follow each other without padding, so pixel (x, y) starts at byte (y * width + x) * 3,
    // and the writers below count on exactly width * height * 3 bytes.
    std::vector<uint8_t> rgb;
};

// Takes the luma of the synthetic YUYV frame with the same seed and tints it. The factors keep
// every channel in a byte: for v = 255 red reaches at most 254, green 240 and blue 249, so no sum
// wraps to a dark pixel.
RgbFrame scene_rgb(int width, int height, int seed) {
    const fill_reference::YuyvFrame grey = fill_frames::scene_frame(width, height, seed);
    RgbFrame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = grey.luma(x, y);
            uint8_t* p = &frame.rgb[(size_t(y) * width + x) * 3];
            // A tint that changes across the frame, so the chroma varies too.
            p[0] = uint8_t(v * (200 + 55 * x / width) / 255);
            p[1] = uint8_t(v * 220 / 255 + 20);
            p[2] = uint8_t(v * (180 + 60 * y / height) / 255 + 10);
        }
    return frame;
}

// Flat blocks of 8 pixels in four colours, or grey columns: 60 left of
// column `step`, 190 from there on.
RgbFrame blocks_rgb(int width, int height, int step) {
    // The four colours differ in chroma as well as luma, except that the last is a plain light
    // grey.
    static const uint8_t colours[4][3] = {
        {200, 40, 40}, {40, 180, 60}, {50, 60, 210}, {230, 230, 230}};
    RgbFrame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.rgb[(size_t(y) * width + x) * 3];
            // A step of 0 selects the coloured blocks; a positive step selects the two grey
            // halves.
            if (step > 0) {
                p[0] = p[1] = p[2] = x < step ? 60 : 190;
            } else {
                // The index grows by 1 from block to block along a row and by 2 down a column,
                // modulo 4, so neighbours that share a side never have the same colour. Pixel (8,
                // 8) gives 1 + 2 = 3, the light grey, and pixel (16, 8) gives (2 + 2) % 4 = 0, the
                // red.
                const uint8_t* c = colours[(x / 8 + 2 * (y / 8)) % 4];
                std::copy(c, c + 3, p);
            }
        }
    return frame;
}

// The text is read anew on each call, so a test can edit its copy without touching the
// configuration on disk.
std::string configuration(const std::string& file) {
    return runner_harness::file_text(std::string(GPUWORKS_CONFIGURATIONS) + "/" + file);
}

// Changes the first occurrence only. If `from` is absent the test fails but the text comes back
// unchanged, so a reworded configuration shows up here instead of the test quietly running the
// wrong chain.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// frames/scene0000.ppm, ... (and .jpg) in `dir`.
void write_frames(const RunDirectory& dir, const std::vector<RgbFrame>& frames) {
    // Frames of an earlier call have to go first: a test writes two small frames and then one
    // large one into the same directory, and a leftover scene0001 would be read as the next number
    // of the sequence.
    std::filesystem::remove_all(dir.path("frames"));
    std::filesystem::create_directories(dir.path("frames"));
    for (size_t k = 0; k < frames.size(); ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "frames/scene%04d", int(k));
        const RgbFrame& f = frames[k];
        std::string ppm =
            "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
        ppm.append(reinterpret_cast<const char*>(f.rgb.data()), f.rgb.size());
        dir.write(std::string(name) + ".ppm", ppm);
        // Quality 95 keeps the JPEG close to the PPM. A failed assertion leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(write_JPEG_file(dir.path(std::string(name) + ".jpg").c_str(), 95, f.width,
                                  f.height, true, f.rgb.data()),
                  1);
    }
}

// Keeps the data items, event type 1002, and drops the begin and end items around them, so index k
// of the result is the k-th frame of the run.
std::vector<YuyvFrame> frames_of(const std::vector<psv>& records) {
    std::vector<YuyvFrame> frames;
    for (const psv& record : records) {
        if (record["eventType"].rInt() != 1002 || !record.isFound("data")) continue;
        const cArray& data = record["data"].rCa();
        // The array's dx and dy are taken as pixels, and the copy below takes as many bytes as the
        // new frame holds; a record with a smaller array would be read past its end. Being a copy,
        // the frame outlives the records.
        YuyvFrame frame(data.dx, data.dy);
        std::memcpy(frame.bytes.data(), data.data, frame.bytes.size());
        frames.push_back(frame);
    }
    return frames;
}

// Runs `text` as chain.txt; the frames of its -out file.
std::vector<YuyvFrame> run_chain(const RunDirectory& dir, const std::string& text,
                                 RunResult* result = nullptr) {
    // Each call overwrites chain.txt and out.rec, so a recording that must survive later runs
    // needs another name.
    dir.write("chain.txt", text);
    RunResult run = dir.run("-c chain.txt -out out.rec");
    // A fatal assertion cannot be used in a function that returns a value. A failed run therefore
    // yields no frames, and the caller's check of the frame count stops the test.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (result != nullptr) *result = run;
    return run.status == 0 ? frames_of(dir.records("out.rec")) : std::vector<YuyvFrame>{};
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A pixel is two bytes, luma then chroma, and counts once even if both differ. Both frames must
// have the same size, since only the length of `a` is looked at.
int differing_pixels(const YuyvFrame& a, const YuyvFrame& b) {
    int count = 0;
    for (size_t p = 0; p < a.bytes.size(); p += 2)
        count += a.bytes[p] != b.bytes[p] || a.bytes[p + 1] != b.bytes[p + 1];
    return count;
}

// Chroma sits in the odd bytes, hence the start at 1; differences in luma are ignored.
bool same_chroma(const YuyvFrame& a, const YuyvFrame& b) {
    for (size_t p = 1; p < a.bytes.size(); p += 2)
        if (a.bytes[p] != b.bytes[p]) return false;
    return true;
}

// Every third pixel of every third row more than 4 pixels from the border.
bool sampled(int x, int y, int width, int height) {
    // The limits are symmetric: x > 4 leaves out five columns on the left, x < width - 5 five on
    // the right. At 320 x 240, x runs from 6 to 312 and y from 6 to 234, which gives 103 * 77 =
    // 7931 pixels.
    return x % 3 == 0 && y % 3 == 0 && x > 4 && y > 4 && x < width - 5 && y < height - 5;
}

// The share of sampled pixels whose bytes lie within 1 of the reference.
double share_within_one(const YuyvFrame& got, const YuyvFrame& want) {
    int total = 0, within = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            // The reference pass gets this same filter, so pixels outside it must not be compared:
            // the pass was not asked for them.
            if (!sampled(x, y, got.width, got.height)) continue;
            ++total;
            // Luma and chroma must both be close; one of them being off by 2 is enough to count
            // the pixel as a miss.
            within += std::abs(got.luma(x, y) - want.luma(x, y)) <= 1 &&
                      std::abs(got.chroma(x, y) - want.chroma(x, y)) <= 1;
        }
    // With no sampled pixel, as in a frame 11 pixels wide or less, the share is 0, so the caller's
    // check fails instead of passing on nothing.
    return total > 0 ? double(within) / total : 0.0;
}

// What each step's configuration gives, as a reference on the YUYV frames
// it came from.
struct StepCheck {
    // Also the middle of the configuration's name: the tests load "gpuworks_" + step + ".txt".
    const char* step;
    // `in` is the frame of the source chain run alone and `got` the frame of the same index after
    // the step. The check reports through gtest expectations and returns nothing.
    std::function<void(const YuyvFrame& in, const YuyvFrame& got)> check;
};

void expect_mean_shift(
    const char* step, const YuyvFrame& in, const YuyvFrame& got,
    const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, int, int,
                                             const fill_reference::PixelFilter&)>& pass) {
    const int w = in.width, h = in.height;
    // The reference works on texels, so the input frame is converted before the pass and the
    // result converted back before the comparison.
    const std::vector<uint8_t> want = pass(fill_reference::texels_of(in), w, h,
                                           [w, h](int x, int y) { return sampled(x, y, w, h); });
    const double share = share_within_one(got, fill_reference::frame_of(want, w, h));
    std::cout << step << " " << w << " x " << h << ": " << 100 * share
              << " % of the pixels more than 4 px from the border within 1\n";
    // At 320 x 240 up to 79 of the 7931 sampled pixels may be further off; at 64 x 48 there are
    // 234 samples, so only 2 may.
    EXPECT_GE(share, 0.99);
}

const std::vector<StepCheck>& step_checks() {
    using fill_reference::Sampling;
    // The numbers handed to the references stand for the keys in each step's configuration file.
    // Changing a value in one place without the other makes the check fail. The lambdas for the
    // mean-shift steps bind these fixed arguments, so both passes fit one signature.
    static const std::vector<StepCheck> checks = {
        {"gfill",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             expect_mean_shift("gfill", in, got,
                               [](const std::vector<uint8_t>& t, int w, int h,
                                  const fill_reference::PixelFilter& f) {
                                   return fill_reference::gfill_pass(t, w, h, Sampling::Exact, f);
                               });
         }},
        {"gfillms",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             expect_mean_shift("gfillms", in, got,
                               [](const std::vector<uint8_t>& t, int w, int h,
                                  const fill_reference::PixelFilter& f) {
                                   return fill_reference::gfillms_pass(t, w, h, 5, 5,
                                                                       Sampling::Unorm8, f);
                               });
         }},
        {"gfillmm",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             const int differing =
                 differing_pixels(got, fill_reference::gfillmm_frame(in, 1, 1, 2, 1, 2.0f));
             std::cout << "gfillmm " << in.width << " x " << in.height << ": " << differing
                       << " pixels differ\n";
             EXPECT_EQ(differing, 0);
             // Compares with the input itself, not the reference, so it holds the step to leaving
             // the chroma alone even if the reference did not.
             EXPECT_TRUE(same_chroma(got, in));
         }},
        {"gfillws",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             const int differing =
                 differing_pixels(got, fill_reference::gfillws_frame(in, 1, 1, 1));
             std::cout << "gfillws " << in.width << " x " << in.height << ": " << differing
                       << " pixels differ (near-ties of the landscape)\n";
             // The allowance is one pixel in 500: 153 at 320 x 240, 614 at 640 x 480, but only 6
             // at 64 x 48.
             EXPECT_LE(differing, in.width * in.height / 500);
             EXPECT_TRUE(same_chroma(got, in));
         }},
        {"cfillws",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             EXPECT_EQ(differing_pixels(got, fill_reference::cfillws_frame(in, 1, 1, 1)), 0);
             EXPECT_TRUE(same_chroma(got, in));
         }},
        {"cfillk",
         [](const YuyvFrame& in, const YuyvFrame& got) {
             EXPECT_EQ(differing_pixels(got, fill_reference::cfillk_frame(in, 1)), 0);
             EXPECT_TRUE(same_chroma(got, in));
         }},
    };
    return checks;
}

class FillStepsThroughRun : public ::testing::Test {
protected:
    // The runner is started as a child process and inherits the environment, so the variable must
    // be gone before the first run.
    void SetUp() override { unsetenv("DISPLAY"); }
    RunDirectory dir{"gpuworks_fill"};
};

}  // namespace

TEST_F(FillStepsThroughRun, EveryStepAgreesWithItsReferenceOnSceneFrames) {
    const struct { int width, height, count; } sizes[] = {{320, 240, 2}, {640, 480, 1}};
    for (const auto& size : sizes) {
        std::vector<RgbFrame> rgb;
        for (int k = 0; k < size.count; ++k)
            rgb.push_back(scene_rgb(size.width, size.height, 3 + k));
        write_frames(dir, rgb);
        // The frames the source chain really delivers serve as reference input, so rounding in the
        // colour conversion cannot show up as an error of the step.
        const std::vector<YuyvFrame> in = run_chain(dir, configuration("gpuworks_fill_source.txt"));
        ASSERT_EQ(in.size(), size_t(size.count));
        for (const StepCheck& c : step_checks()) {
            SCOPED_TRACE(std::string(c.step) + " " + std::to_string(size.width) + " x " +
                         std::to_string(size.height));
            const std::vector<YuyvFrame> got =
                run_chain(dir, configuration(std::string("gpuworks_") + c.step + ".txt"));
            // Frames are paired by index below, so a lost or extra frame must stop the test before
            // any comparison.
            ASSERT_EQ(got.size(), in.size()) << "every frame, in order";
            for (size_t k = 0; k < got.size(); ++k) c.check(in[k], got[k]);
        }
    }
}

TEST_F(FillStepsThroughRun, EveryStepAgreesWithItsReferenceOnBlocksAndLumaSteps) {
    // Column 21 splits a YUYV pixel pair, since pixels 20 and 21 share their chroma, while column
    // 40 lies between two pairs. The coloured blocks bring in the chroma edges that the grey
    // frames lack.
    write_frames(dir, {blocks_rgb(64, 48, 0), blocks_rgb(64, 48, 21), blocks_rgb(64, 48, 40)});
    const std::vector<YuyvFrame> in = run_chain(dir, configuration("gpuworks_fill_source.txt"));
    ASSERT_EQ(in.size(), 3u);
    for (const StepCheck& c : step_checks()) {
        SCOPED_TRACE(c.step);
        const std::vector<YuyvFrame> got =
            run_chain(dir, configuration(std::string("gpuworks_") + c.step + ".txt"));
        ASSERT_EQ(got.size(), in.size());
        for (size_t k = 0; k < got.size(); ++k) c.check(in[k], got[k]);
    }
}

TEST_F(FillStepsThroughRun, TwoStepsOfOneStageReadOneBlock) {
    write_frames(dir, {scene_rgb(96, 72, 3), scene_rgb(96, 72, 4)});
    const std::vector<YuyvFrame> in = run_chain(dir, configuration("gpuworks_fill_source.txt"));
    {
        SCOPED_TRACE("\"fill\": reps 0 for gfill and gfillms");
        const std::vector<YuyvFrame> got = run_chain(dir, configuration("gpuworks_fill_pair.txt"));
        ASSERT_EQ(got.size(), in.size());
        // With no repetitions both fills must pass the frame through unchanged, byte for byte.
        for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(differing_pixels(got[k], in[k]), 0);
    }
    SCOPED_TRACE("\"fillg\": the Sobel landscape without low pass for gfillws and cfillws");
    RunResult result;
    const std::vector<YuyvFrame> got =
        run_chain(dir, configuration("gpuworks_fillg_pair.txt"), &result);
    ASSERT_EQ(got.size(), in.size());
    // The printed line is matched with its padding, and two steps reading the one block must give
    // it exactly twice.
    EXPECT_EQ(count_of(result.out, "              0 mode\n"), 2) << result.out;
    for (size_t k = 0; k < got.size(); ++k) {
        // The references are chained like the steps: the regions found by the first are the input
        // of the second. Unlike the single gfillws check, no pixel may differ here.
        const YuyvFrame regions = fill_reference::gfillws_frame(in[k], 0, 0, 1);
        EXPECT_EQ(differing_pixels(got[k], fill_reference::cfillws_frame(regions, 0, 0, 1)), 0);
    }
}

TEST_F(FillStepsThroughRun, CpaintCountsTheCornersOfEachFrameOnItsBoundaryImage) {
    write_frames(dir, {scene_rgb(160, 120, 3), blocks_rgb(160, 120, 0), scene_rgb(160, 120, 5)});
    const std::vector<YuyvFrame> in = run_chain(dir, configuration("gpuworks_fill_source.txt"));
    // Run directly and not by run_chain, because the records are needed for their corner lists as
    // well as for their frames.
    dir.write("chain.txt", configuration("gpuworks_cpaint.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.rec");
    const std::vector<YuyvFrame> got = frames_of(records);
    ASSERT_EQ(got.size(), in.size());
    size_t printed = 0;
    int whiteHits = 0;
    size_t k = 0;
    for (const psv& record : records) {
        if (record["eventType"].rInt() != 1002) continue;
        SCOPED_TRACE("frame " + std::to_string(k));
        // The expected frame starts as the boundary image that cfillws gives; the loop below then
        // clears the chroma at the white hits.
        YuyvFrame want = fill_reference::cfillws_frame(in[k], 1, 1, 1);
        const cArray& vert = record["vert"].rCa();
        int black = 0, white = 0, other = 0;
        for (int i = 0; i < vert.dy; ++i) {
            const float* p = reinterpret_cast<const float*>(vert.getOffset(0, i, 0));
            // Each row of `vert` begins with the corner's x and y as floats. The fraction is cut
            // off, so 12.7 falls on pixel 12.
            const int x = int(p[0]), y = int(p[1]);
            const int luma = want.luma(x, y);
            if (luma == 255) {
                ++white;
                // Only the chroma changes, so a second corner on the same pixel still reads luma
                // 255 and is counted as white again.
                want.chroma(x, y) = 0;
            } else if (luma == 0) {
                ++black;
            } else {
                ++other;
            }
        }
        char text[160];
        // The four lines are searched as one piece, so their order, padding and numbers must all
        // match. The search resumes from the previous match, which ties the output to frame order.
        std::snprintf(text, sizeof text, "%15d size\n%15d cntB\n%15d cntW\n%15d cntU\n", vert.dy,
                      black, white, other);
        // Each frame's four lines, in frame order.
        printed = result.out.find(text, printed);
        EXPECT_NE(printed, std::string::npos) << text << result.out;
        whiteHits += white;
        EXPECT_EQ(differing_pixels(got[k], want), 0)
            << "the chroma of white hits is 0, nothing else changes";
        // Advances on data items only, in step with frames_of.
        ++k;
    }
    // Without a single white hit the chroma check above would have proved nothing.
    EXPECT_GT(whiteHits, 0);
}

TEST_F(FillStepsThroughRun, EveryStepAfterEverySourceAndPath) {
    write_frames(dir, {scene_rgb(64, 48, 3), blocks_rgb(64, 48, 0), scene_rgb(64, 48, 7)});
    const std::string jpegSource = "{ cjreadf }";
    const std::string yuyvSource = "{ cjread } { cyuv }";
    const std::string greySource = "{ cjread } { c3t1 }";
    // Puts another source in front of a chain. cjreadf gets the .jpg twin of the same frames, so
    // its file name changes too; the other sources keep the .ppm.
    auto from = [&](std::string text, const std::string& source) {
        text = replaced(text, yuyvSource, source);
        if (source == jpegSource)
            text = replaced(text, "\"frames/scene0000.ppm\"", "\"frames/scene0000.jpg\"");
        return text;
    };
    const std::string sourceOnly = configuration("gpuworks_fill_source.txt");
    const std::vector<YuyvFrame> yuyv = run_chain(dir, sourceOnly);
    const std::vector<YuyvFrame> jpeg = run_chain(dir, from(sourceOnly, jpegSource));
    const std::vector<YuyvFrame> grey = run_chain(dir, from(sourceOnly, greySource));
    ASSERT_EQ(jpeg.size(), 3u);
    ASSERT_EQ(grey.size(), 3u);
    dir.write("record.txt", sourceOnly);
    // Recorded once under its own name for the replay runs below, which read frames.rec after many
    // later runs have overwritten out.rec.
    ASSERT_EQ(dir.run("-c record.txt -out frames.rec").status, 0);

    for (const char* step :
         {"gfill", "gfillms", "gfillmm", "gfillws", "cfillws", "cfillk", "cpaint"}) {
        SCOPED_TRACE(step);
        const std::string chain = configuration(std::string("gpuworks_") + step + ".txt");
        // The output after the plain YUYV source is the yardstick for the ring and replay runs,
        // which must reproduce it byte for byte.
        const std::vector<YuyvFrame> direct = run_chain(dir, chain);
        ASSERT_EQ(direct.size(), 3u);
        for (const auto& source : {std::pair{jpegSource, &jpeg}, std::pair{greySource, &grey}}) {
            SCOPED_TRACE(source.first);
            const std::vector<YuyvFrame> got = run_chain(dir, from(chain, source.first));
            ASSERT_EQ(got.size(), 3u);
            for (size_t k = 0; k < 3; ++k) {
                // These two have exact references, so their pixels are compared for the JPEG and
                // grey sources; for the other steps only the number of frames is checked here.
                if (std::string(step) == "cfillws") {
                    EXPECT_EQ(differing_pixels(got[k], fill_reference::cfillws_frame(
                                                           (*source.second)[k], 1, 1, 1)),
                              0);
                } else if (std::string(step) == "cfillk") {
                    EXPECT_EQ(differing_pixels(
                                  got[k], fill_reference::cfillk_frame((*source.second)[k], 1)),
                              0);
                }
            }
        }
        // The ring and replay configurations with this chain's steps after
        // the source and its keys.
        const size_t first = chain.find(yuyvSource) + yuyvSource.size() + 1;
        // Cuts out the steps after the source, up to the brace that closes the list: from "{
        // cjread } { cyuv } { cfillws } }" remains "{ cfillws }". The 1 added to `first` skips the
        // blank after the source.
        const std::string listed = chain.substr(first, chain.find(" }\n", first) - first);
        // Runs from the load block to the end of the text, closing brace of the stage included,
        // which is why the pieces replaced below end in "\n}" as well.
        const std::string keys = chain.substr(chain.find("struct load"));
        std::string ring = replaced(configuration("gpuworks_fill_ring.txt"),
                                    "{ merge } { cfillws }", "{ merge } " + listed);
        ring = replaced(ring, "struct load { string name = \"frames/scene0000.ppm\" }\n}", keys);
        std::string replay = replaced(configuration("gpuworks_fill_replay.txt"),
                                      "{ read } { cfillws }", "{ read } " + listed);
        replay = replaced(replay, "struct load { string name = \"frames.rec\" }\n}",
                          replaced(keys, "\"frames/scene0000.ppm\"", "\"frames.rec\""));
        {
            SCOPED_TRACE("next1 copy ring");
            std::vector<YuyvFrame> got = run_chain(dir, ring);
            ASSERT_EQ(got.size(), 6u) << "each frame by exchange and as a copy";
            for (size_t k = 0; k < 3; ++k) {
                int found = 0;
                // The two paths may deliver in any order, so every output is compared with each
                // direct frame. A count of exactly 2 also needs the three frames to differ after
                // the step, hence the different scenes.
                for (const YuyvFrame& frame : got) found += frame.bytes == direct[k].bytes;
                EXPECT_EQ(found, 2) << "frame " << k;
            }
        }
        SCOPED_TRACE("replay");
        const std::vector<YuyvFrame> replayed = run_chain(dir, replay);
        ASSERT_EQ(replayed.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(replayed[k].bytes == direct[k].bytes) << "frame " << k;
    }
}

TEST_F(FillStepsThroughRun, RgbAndFloatFramesAreRefusedAtSetUp) {
    write_frames(dir, {scene_rgb(32, 24, 3)});
    for (const char* step :
         {"gfill", "gfillms", "gfillmm", "gfillws", "cfillws", "cfillk", "cpaint"}) {
        const std::string chain = configuration(std::string("gpuworks_") + step + ".txt");
        const struct {
            const char* name;
            std::string source;
            const char* format;
        } cases[] = {{"RGB from cjread", "{ cjread }", "CPU::u_1x8"},
                     {"float from cu2f", "{ cjread } { cyuv } { cu2f }", "CPU::f_1x32"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(step) + ", " + c.name);
            std::string text = replaced(chain, "{ cjread } { cyuv }", c.source);
            // The steps ahead of cpaint would meet the unsuitable format first and the message
            // would carry another name, so they are taken out.
            if (std::string(step) == "cpaint")
                text = replaced(text, "{ ccorner5 } { cfillws } ", "");
            dir.write("chain.txt", text);
            const RunResult result = dir.run("-c chain.txt -out out.rec");
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            const std::string said = result.out + result.err;
            // The message must name both the step and the format it was given, so a failure for
            // some other reason does not pass as a refusal.
            EXPECT_NE(said.find(std::string(step) + ": [dataFormat] is " + c.format),
                      std::string::npos)
                << said;
        }
    }
}
