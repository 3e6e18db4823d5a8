// The registration steps through `run`, behind real sources: every frame kind
// they accept arrives whole and in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "BIOfs.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "scene_sequence.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

// Feeds the registration steps with tiny numbered images, a rendered scene and a recording written
// by hand, and checks the frames, printed lines and file names that come out. The tests write
// their input into a run directory, build a configuration with stage_block, run it and read the
// recording back. Where pixels are compared, a chain without the step under test runs first and
// its frames become the expectation, so the tests need no knowledge of what the sources produce.
const std::string kPixworks = PIXWORKS_LIBRARY;
constexpr int kImages = 4, kWidth = 7, kHeight = 5;

std::string numbered(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.ppm", k);
    return name;
}

// Numbered PPM files whose bytes differ between images and pixels.
void write_images(const RunDirectory& dir) {
    for (int k = 0; k < kImages; ++k) {
        std::string rgb;
        // The cast keeps the low eight bits: byte 30 of image 1 is 61 + 210 = 271, stored as 15.
        // As 7 is odd, values repeat only after 256 bytes, so the 105 bytes of an image all
        // differ. Equal positions in the four images differ too, by multiples of 61.
        for (int i = 0; i < kWidth * kHeight * 3; ++i) rgb.push_back(static_cast<char>(k * 61 + i * 7));
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a run opens it.
        std::ofstream(dir.path(numbered(k)), std::ios::binary)
            << "P6\n" << kWidth << " " << kHeight << "\n255\n" << rgb;
    }
}

int event_type(const psv& record) {
    psv member;
    // A record whose "eventType" is absent or not an int counts as type 0, which matches none of
    // the types the tests look for.
    return record.find("eventType", member) && member.type() == Int ? member.rInt() : 0;
}

// The "data" arrays of the data records, in order.
std::vector<cArray> frames_of(const std::vector<psv>& records) {
    std::vector<cArray> frames;
    for (const psv& record : records) {
        if (event_type(record) == 1002) frames.push_back(record["data"].rCa());
    }
    return frames;
}

// Row y of frame `frame` as bytes.
std::string row_bytes(const cArray& frame, int y) {
    // Dividing the total size by the number of rows gives the row length for any element type,
    // provided the rows lie without gaps and dy is not zero.
    const int rowBytes = frame.sizeOf() / frame.dy;
    return std::string(reinterpret_cast<const char*>(frame.data) + y * rowBytes, rowBytes);
}

}  // namespace

TEST(RegistrationRun, C2imaCombinesEveryFrameKindWhole) {
    RunDirectory dir("registration_c2ima");
    write_images(dir);
    const std::string keys = "  struct load { string name = \"frame0000.ppm\" }\n";
    struct Kind {
        const char* name;
        std::vector<std::string> steps;
    };
    // Each chain adds one step to the previous one, so the same four images reach c2ima as three
    // kinds of frame.
    const Kind kinds[] = {
        {"RGB from cjread", {"cjread"}},
        {"YUYV16 from cyuv", {"cjread", "cyuv"}},
        {"float from cu2f", {"cjread", "cyuv", "cu2f"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        dir.write("plain.txt", stage_block({kPixworks}, kind.steps, keys));
        // This run supplies the expectation: its frames are what c2ima receives at the end of the
        // longer chain.
        RunResult plain = dir.run("-c plain.txt -out plain.rec");
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        std::vector<cArray> sources = frames_of(dir.records("plain.rec"));
        ASSERT_EQ(sources.size(), static_cast<size_t>(kImages));

        std::vector<std::string> combining = kind.steps;
        combining.push_back("c2ima");
        dir.write("combine.txt", stage_block({kPixworks}, combining, keys + "  struct combine { int factor = 3 }\n"));
        RunResult combined = dir.run("-c combine.txt -out combine.rec");
        ASSERT_EQ(combined.status, 0) << combined.out << combined.err;
        std::vector<psv> records = dir.records("combine.rec");
        ASSERT_FALSE(records.empty());
        // The header has to carry the width after combining, 3 * 7 = 21, since later stages learn
        // the frame size from it before a frame arrives.
        EXPECT_EQ(records.front()["dataX"].rInt(), 3 * kWidth) << "the header announces the wide frame";
        std::vector<cArray> frames = frames_of(records);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kImages));
        for (int k = 0; k < kImages; ++k) {
            SCOPED_TRACE(k);
            const cArray& source = sources[k];
            // Type and size are asserted before the rows are compared; the row loop runs over the
            // source's height and would be meaningless for a frame of another shape.
            ASSERT_EQ(frames[k].type, source.type);
            ASSERT_EQ(frames[k].dx, 3 * source.dx);
            ASSERT_EQ(frames[k].dy, source.dy);
            for (int y = 0; y < source.dy; ++y) {
                std::string expected;
                for (int i = 0; i < 3; ++i) {
                    // A row of output k is the row of frame k, then of k - 1, then of k - 2, with
                    // zero bytes where no such frame exists yet. Output 1 is thus frame 1, frame 0
                    // and zeros; output 3 is frames 3, 2 and 1, and frame 0 has dropped out.
                    expected += k - i >= 0 ? row_bytes(sources[k - i], y) : std::string(row_bytes(source, y).size(), '\0');
                }
                EXPECT_EQ(row_bytes(frames[k], y), expected) << "row " << y;
            }
        }
    }
}

// Without corners on the items c2rege passes each frame on as a whole copy.
TEST(RegistrationRun, C2regePassesFramesWithoutCornersWhole) {
    RunDirectory dir("registration_c2rege");
    write_images(dir);
    const std::string keys = "  struct load { string name = \"frame0000.ppm\" }\n";
    const std::vector<std::vector<std::string>> sources = {{"cjread"}, {"cjread", "cyuv"}, {"cjread", "cyuv", "cu2f"}};
    for (const std::vector<std::string>& steps : sources) {
        SCOPED_TRACE(steps.back());
        dir.write("plain.txt", stage_block({kPixworks}, steps, keys));
        ASSERT_EQ(dir.run("-c plain.txt -out plain.rec").status, 0);
        // The second chain is the first plus c2rege, under the same keys, so a difference between
        // the recordings comes from that step.
        std::vector<std::string> registering = steps;
        registering.push_back("c2rege");
        dir.write("rege.txt", stage_block({kPixworks}, registering, keys));
        RunResult result = dir.run("-c rege.txt -out rege.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::vector<cArray> plain = frames_of(dir.records("plain.rec")), passed = frames_of(dir.records("rege.rec"));
        ASSERT_EQ(passed.size(), plain.size());
        for (size_t k = 0; k < plain.size(); ++k) {
            ASSERT_EQ(passed[k].sizeOf(), plain[k].sizeOf());
            // The first and the last row stand for the frame: together with the equal size they
            // show that the copy starts at the right place and reaches the end.
            EXPECT_EQ(row_bytes(passed[k], 0) + row_bytes(passed[k], kHeight - 1),
                      row_bytes(plain[k], 0) + row_bytes(plain[k], kHeight - 1));
        }
    }
}

// c2rege behind the corner step on frames of the synthetic scene: every frame
// from the second on prints its six lines, and its kept corners are drawn.
// The corners carry the gradient attributes (fastAttr 0): the estimator's
// cost limits suit their scale, not that of the pyramid attributes (0 to 255).
TEST(RegistrationRun, C2regeAfterCcorner5RegistersEveryLaterFrame) {
    constexpr int kFrames = 5, kW = 640, kH = 480;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    scene::RenderSpec spec;
    spec.supersample = 3;
    const scene::SceneSequence sequence = scene::SceneSequence::make(
        world, scene::Intrinsics::fromFieldOfView(kW, kH, 60.0), scene::CameraPath{}, kFrames, spec);
    RunDirectory dir("registration_c2rege_scene");
    std::filesystem::create_directories(dir.path("frames"));
    ASSERT_TRUE(scene::write_sequence_files(dir.path("frames"), "scene", world, sequence, 8));
    dir.write("chain.txt", stage_block({kPixworks}, {"cjread", "cyuv", "ccorner5", "c2rege"},
                                       "  int cpu_base = 0\n"
                                       "  struct load { string name = \"frames/scene0000.ppm\" }\n"
                                       "  struct corner { int bucket = 0 int corner = 0 int fastAttr = 0 int threshold = 16 }\n"));
    RunResult result = dir.run("-c chain.txt -out rege.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    const char* tags[] = {" vv0->size()", " tt0->size()", " vs0.edges.size()", " vs1.edges.size()", " W", " unic"};
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        for (const char* tag : tags) {
            // A printed line is a number right-aligned in 15 columns followed by its tag, as in
            // twelve blanks, "640" and " W". Comparing the whole rest of the line keeps out lines
            // that merely contain a tag.
            if (line.size() > 15 && line.compare(15, std::string::npos, tag) == 0) lines.push_back(line);
        }
    }
    // The first frame has no predecessor to register against, so five frames print 6 * 4 = 24
    // lines. The count is asserted because the loop below indexes `lines` without further checks.
    ASSERT_EQ(lines.size(), static_cast<size_t>(6 * (kFrames - 1))) << result.out;
    for (int k = 1; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        for (int t = 0; t < 6; ++t) EXPECT_EQ(lines[6 * (k - 1) + t].substr(15), tags[t]);
        const int vertices = std::stoi(lines[6 * (k - 1)].substr(0, 15));
        const int unic = std::stoi(lines[6 * (k - 1) + 5].substr(0, 15));
        EXPECT_EQ(std::stoi(lines[6 * (k - 1) + 4].substr(0, 15)), kW);
        std::cout << "frame " << k << ": " << unic << " of " << vertices << " corners kept (unic)\n";
        // The limit is an integer quotient: with 403 vertices it is 100, so at least 101 corners
        // must be kept.
        EXPECT_GT(unic, vertices / 4) << "most corners of a slowly moving camera are registered";
    }
    std::vector<cArray> frames = frames_of(dir.records("rege.rec"));
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const uint16_t* samples = reinterpret_cast<const uint16_t*>(frames[k].data);
        int crosses = 0;
        // Counts the samples at the largest 16-bit value, which is how drawn corners are
        // recognised. The zero required of the first frame also shows that the rendered scene
        // itself does not contain that value.
        for (int i = 0; i < kW * kH; ++i) crosses += samples[i] == 65535;
        if (k == 0) {
            EXPECT_EQ(crosses, 0) << "nothing drawn into the first frame";
        } else {
            EXPECT_GT(crosses, 0);
        }
    }
}

// c2rege pairs the gradient attributes of ccorner5 ("corner"."fastAttr" 0);
// when the header says the corners carry the pyramid ones (fastAttr not 0,
// or absent: ccorner5's default) set-up says so in one line.
TEST(RegistrationRun, C2regeSaysAtSetUpWhichCornerAttributesItNeeds) {
    struct Case {
        const char* name;
        std::string corner;
        // How many times the message must appear in the output: once or not at all.
        int lines;
    };
    const Case cases[] = {
        {"no corner block: ccorner5's default", "", 1},
        {"pyramid attributes", "  struct corner { int fastAttr = 1 }\n", 1},
        {"gradient attributes", "  struct corner { int fastAttr = 0 }\n", 0},
    };
    RunDirectory dir("registration_c2rege_attributes");
    write_images(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no corner step in this chain, so the answer can depend only on the "corner"
        // block of the configuration, or on its absence.
        dir.write("rege.txt",
                  stage_block({kPixworks}, {"cjread", "cyuv", "c2rege"},
                              "  struct load { string name = \"frame0000.ppm\" }\n" + c.corner));
        RunResult result = dir.run("-c rege.txt -out rege.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        int lines = 0;
        std::istringstream out(result.out);
        for (std::string line; std::getline(out, line);) {
            // rfind with position 0 matches at the start of the line only. The text says 1 in the
            // default case as well, where the configuration has no such key.
            if (line.rfind("c2rege: \"corner\".\"fastAttr\" is 1: ", 0) == 0) {
                ++lines;
                // The same line has to name the setting that helps, so that the reader of the log
                // need not search for it.
                EXPECT_NE(line.find("\"corner\".\"fastAttr\" = 0"), std::string::npos) << line;
            }
        }
        EXPECT_EQ(lines, c.lines) << result.out;
    }
}

namespace {

// A point record of three tracks named `file`; `points` entries in "coord"
// (3 keeps the record whole).
psv point_record(const std::string& file, int points) {
    psv record;
    record.init(Struct);
    record.declare("filename3", file, true);
    // The three flag arrays always describe three tracks, while the width of "coord" is fixed at 2
    // and its height follows `points`. A value other than 3 makes the record contradict itself.
    cArray btouch(Int, 3, 1, 1), hash(Int, 3, 1, 1), mask(Int, 3, 1, 1), coord(Float, 2, points, 1);
    for (int i = 0; i < 3; ++i) {
        reinterpret_cast<int32_t*>(btouch.data)[i] = 2;
        reinterpret_cast<int32_t*>(hash.data)[i] = i;
        reinterpret_cast<int32_t*>(mask.data)[i] = 0;
    }
    // Consecutive values make each coordinate distinct: point 0 is (10, 11), point 1 is (12, 13),
    // point 2 is (14, 15).
    for (int i = 0; i < 2 * points; ++i) reinterpret_cast<float*>(coord.data)[i] = 10.0f + i;
    record.declare("btouch", btouch, true);
    record.declare("hash", hash, true);
    record.declare("mask", mask, true);
    record.declare("coord", coord, true);
    return record;
}

}  // namespace

// cneig takes a record's file name before its points: a record it refuses
// still comes out under its own name, as the frame that carries no points.
TEST(RegistrationRun, CneigKeepsTheFileNameOfARefusedRecord) {
    RunDirectory dir("registration_cneig_refused");
    {
        // The writer lives in a block of its own, so it is destroyed, and the recording finished,
        // before the run below reads the file.
        BIOfs out(dir.path("records.rec").c_str(), true);
        psv header;
        header.init(Struct);
        header.declare("eventType", 1001, true);
        header.declare("dataX", 64, true);
        header.declare("dataY", 48, true);
        header.write(&out);
        // Record 1 gets four coordinates for its three tracks and is the one cneig must refuse.
        // Good records lie on both sides of it, which shows that the step carries on afterwards.
        for (int k = 0; k < 4; ++k) {
            psv item;
            item.init(Struct);
            item.declare("eventType", 1002, true);
            item.declare("nsdata", point_record("frame" + std::to_string(k), k == 1 ? 4 : 3).rNs(),
                         true);
            item.write(&out);
        }
        psv end;
        end.init(Struct);
        end.declare("eventType", 1003, true);
        end.write(&out);
    }
    dir.write("neig.txt", stage_block({kPixworks}, {"readd", "cneig"},
                                      "  struct load { string name = \"records.rec\" }\n"
                                      "  struct cneig { int hist = 3 }\n"));
    RunResult result = dir.run("-c neig.txt -out out.rec");
    // The refusal does not stop the run: the status tells of the failure, yet the names checked
    // below include the records after it.
    EXPECT_EQ(result.status, 1) << "the refused record counts as a failure";
    EXPECT_NE(result.out.find("cneig: [nsdata.coord]"), std::string::npos) << result.out;
    std::vector<std::string> names;
    for (const psv& record : dir.records("out.rec")) {
        if (event_type(record) == 1002) names.push_back(record["nsdata"]["filename3"].rString());
    }
    // With "hist" 3 the names come out two records late: the first two outputs have no name, and
    // the last two appear after the input has ended, so four records become six. "frame1" holds
    // its place in the sequence although its points were refused.
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "frame0", "frame1", "frame2", "frame3"}));
}
