// The corner step run by the built `run` on PPM frames of a synthetic scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "scene_sequence.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// Reads the configuration from the directory the build names, so the tests run that text and not a
// copy kept here.
std::string configuration(const std::string& file) {
    return runner_harness::file_text(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file);
}

// Share of the visible corners (10 px inside, within the step's disc) that
// have a corner of the record within 3 px.
double share_found(const std::vector<scene::CornerView>& views, const cArray& vert, int width,
                   int height) {
    // Counts the expected corners in truth and those with a close match in found. One recorded
    // corner may match several expected ones, since matches are not used up.
    int truth = 0, found = 0;
    // For 640x480 the centre is (320, 240) and the radius is max(318, 238) - 10 = 308. The larger
    // half side counts, so the disc reaches beyond the top and bottom, and the margin test below
    // does the cutting there.
    const double cx = width / 2, cy = height / 2, radius = std::max(cx - 2, cy - 2) - 10;
    for (const scene::CornerView& v : views) {
        if (!v.visible() || v.x < 10 || v.y < 10 || v.x > width - 11 || v.y > height - 11) continue;
        if (std::hypot(v.x - cx, v.y - cy) > radius) continue;
        ++truth;
        for (int k = 0; k < vert.dy; ++k) {
            // Each row of vert is one corner, with x and y as its first two floats.
            const float* p = reinterpret_cast<const float*>(vert.getOffset(0, k, 0));
            if (std::hypot(p[0] - v.x, p[1] - v.y) <= 3.0) {
                ++found;
                break;
            }
        }
    }
    // Without any expected corner the share is 0, so a scene that shows none fails the test's
    // lower limit instead of passing it unnoticed.
    return truth > 0 ? static_cast<double>(found) / truth : 0.0;
}

// Keeps the scene together with the sequence rendered from it, because writing the files needs
// both.
struct SceneFiles {
    scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    scene::SceneSequence sequence;
};

// `count` frames of width x height written to frames/scene0000.ppm, ...
SceneFiles write_scene(const RunDirectory& dir, int count, int width, int height) {
    SceneFiles files;
    scene::RenderSpec spec;
    spec.supersample = 3;
    files.sequence = scene::SceneSequence::make(
        files.world, scene::Intrinsics::fromFieldOfView(width, height, 60.0), scene::CameraPath{},
        count, spec);
    std::filesystem::create_directories(dir.path("frames"));
    // An ASSERT macro can't be used here, since it returns without a value and this function
    // returns files. A failed write is therefore recorded, and the test goes on.
    EXPECT_TRUE(
        scene::write_sequence_files(dir.path("frames"), "scene", files.world, files.sequence, 8));
    return files;
}

// Copies dx * dy floats, taking them as packed without gaps. With vectors, EXPECT_EQ compares the
// numbers and not the addresses. The cast comes first so that the product is computed as size_t.
std::vector<float> floats_of(const cArray& a) {
    const float* p = reinterpret_cast<const float*>(a.data);
    return std::vector<float>(p, p + static_cast<size_t>(a.dx) * a.dy);
}

}  // namespace

TEST(CornersThroughRun, OddNumberOfSceneFramesAllCarryTheirCorners) {
    constexpr int kFrames = 5, kW = 640, kH = 480;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    scene::RenderSpec spec;
    spec.supersample = 3;
    const scene::SceneSequence s =
        scene::SceneSequence::make(world, scene::Intrinsics::fromFieldOfView(kW, kH, 60.0),
                                   scene::CameraPath{}, kFrames, spec);
    RunDirectory dir("corners");
    std::filesystem::create_directories(dir.path("frames"));
    ASSERT_TRUE(scene::write_sequence_files(dir.path("frames"), "scene", world, s, 8));
    dir.write("chain.txt", configuration("pixworks_corners.txt"));

    RunResult result = dir.run("-c chain.txt -out corners.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::vector<psv> records = dir.records("corners.rec");
    // Five frames give seven records: one with event type 1001 in front, one 1002 for each frame
    // and one 1003 at the end. This has to be an ASSERT, as the code below indexes by these
    // positions.
    ASSERT_EQ(records.size(), static_cast<size_t>(kFrames + 2)) << result.out;
    EXPECT_EQ(records.front()["eventType"].rInt(), 1001);
    EXPECT_EQ(records.back()["eventType"].rInt(), 1003);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const psv& item = records[k + 1];
        ASSERT_EQ(item["eventType"].rInt(), 1002);
        // Ties each record to its own frame, so swapped or repeated frames fail. The name is built
        // with three fixed zeros, which holds for frame numbers up to 9.
        EXPECT_NE(item["filename"].rString().find("scene000" + std::to_string(k) + ".ppm"),
                  std::string::npos);
        const cArray& vert = item["vert"].rCa();
        const cArray& attr = item["vertAttr"].rCa();
        const cArray& verti = item["verti"].rCa();
        EXPECT_EQ(vert.dx, 3);
        EXPECT_GT(vert.dy, 100);
        EXPECT_EQ(attr.dx, 56);
        // The attributes run parallel to the corners, one row for each, while the rows of verti
        // come in groups of three.
        EXPECT_EQ(attr.dy, vert.dy);
        EXPECT_EQ(verti.dx, 2);
        EXPECT_EQ(verti.dy % 3, 0);
        // Video-range 8-bit grey after the box pass leaves corners of about 50
        // grey levels, near the configured threshold of 16: most, not all, pass.
        EXPECT_GE(share_found(s.views[k], vert, kW, kH), 0.7);
    }
}

TEST(CornersThroughRun, AcrossTheRingAndAgainOnTheReplayedRecording) {
    constexpr int kFrames = 3;
    RunDirectory dir("corners_ring");
    write_scene(dir, kFrames, 320, 240);
    dir.write("ring.txt", configuration("pixworks_corners_two_stages.txt"));
    dir.write("replay.txt", configuration("pixworks_corners_replay.txt"));
    // The two runs write to different files, so the first recording is still there to compare
    // after the second run.
    RunResult first = dir.run("-c ring.txt -out corners.rec");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    RunResult again = dir.run("-c replay.txt -out again.rec");
    ASSERT_EQ(again.status, 0) << again.out << again.err;

    const std::vector<psv> recorded = dir.records("corners.rec");
    const std::vector<psv> replayed = dir.records("again.rec");
    // Only the 1002 records are compared; the others carry no frame results. The pointers refer
    // into the two vectors above, which must stay unchanged while they are used.
    std::vector<const psv*> a, b;
    for (const psv& r : recorded) {
        if (r["eventType"].rInt() == 1002) a.push_back(&r);
    }
    for (const psv& r : replayed) {
        if (r["eventType"].rInt() == 1002) b.push_back(&r);
    }
    ASSERT_EQ(a.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(b.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const cArray& vert = (*a[k])["vert"].rCa();
        // Guards the comparison below, which two empty lists would also pass.
        EXPECT_GT(vert.dy, 50);
        // The same frame gives the same corners after the ring and the replay.
        EXPECT_EQ(floats_of(vert), floats_of((*b[k])["vert"].rCa()));
        EXPECT_EQ((*b[k])["vertAttr"].rCa().dy, vert.dy);
        EXPECT_EQ((*b[k])["verti"].rCa().dy % 3, 0);
    }
}

// The box passes of "corner"."lowPass1" and "lowPass2" run per frame: a count
// above 64 (10^9 never ends) is refused at set-up naming the key; 64 runs.
TEST(CornersThroughRun, BoxPassCountsAboveTheBoundAreRefusedNamingTheKey) {
    struct Case {
        const char* name;
        std::string passes;
        const char* message;  // nullptr: the run ends normally
    };
    // The values 64 and 65 sit on both sides of the bound and -1 lies below it, so a limit that is
    // off by one shows up. The large counts would hang the test if they were not refused before
    // the frames are processed.
    const Case cases[] = {
        {"10^9 passes on the frame", "int lowPass1 = 1000000000",
         "ccorner5: [corner.lowPass1] is 1000000000, it must lie in 0 to 64"},
        {"65 passes on the frame", "int lowPass1 = 65",
         "ccorner5: [corner.lowPass1] is 65, it must lie in 0 to 64"},
        {"a negative count", "int lowPass1 = -1",
         "ccorner5: [corner.lowPass1] is -1, it must lie in 0 to 64"},
        {"10^9 passes on the response", "int lowPass2 = 1000000000",
         "ccorner5: [corner.lowPass2] is 1000000000, it must lie in 0 to 64"},
        {"64 passes on both", "int lowPass1 = 64 int lowPass2 = 64", nullptr},
    };
    // The frames are written once and serve all cases; only chain.txt is replaced for each.
    RunDirectory dir("corners_passes");
    write_scene(dir, 2, 96, 64);
    // Must match the text in the configuration file exactly, blanks included. If that file is
    // edited, the ASSERT after the search stops the test before replace gets an invalid position.
    const std::string corner =
        "struct corner { int bucket = 0 int corner = 0 int fastAttr = 1 int threshold = 16 }";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = configuration("pixworks_corners.txt");
        const size_t at = text.find(corner);
        ASSERT_NE(at, std::string::npos);
        // The new block keeps the threshold of 16 and adds the counts, but leaves out the other
        // three keys of the original block.
        text.replace(at, corner.size(), "struct corner { int threshold = 16 " + c.passes + " }");
        dir.write("chain.txt", text);
        RunResult result = dir.run("-c chain.txt -out corners.rec");
        if (c.message == nullptr) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            // Two frames plus the opening and closing records make four.
            EXPECT_EQ(dir.records("corners.rec").size(), 4u);
            continue;
        }
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        // The message is looked for in the standard output of the run, not in its error output.
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}
