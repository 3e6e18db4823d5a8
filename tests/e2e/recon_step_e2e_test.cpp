// cpointrecon through `run`, behind the registration chain (cjread, cyuv,
// ccorner5, c2rege5, cneig) on rendered scene frames, in one stage with
// gpuworks, whose init gives the stage its GPU context (Mesa, no display).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "scene_sequence.h"
#include "scene_tracks.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// The number of frames rendered in SetUp, and the number of items with pixels that have to come
// out again.
constexpr int kFrames = 8;

// The parameters cpointrecon and the core read at set-up.
std::string reconParams(const std::string& initSegMore) {
    // Only the keys of initSeg vary. A test leaves out a key, or adds more of them, through the
    // text it passes; the rest is the same for each.
    return "  struct params {\n"
           "    int iDebugMode = 0\n"
           "    struct recon {\n"
           "      struct iterate { float inliersPerc = 70 int maxPoints = 2000\n"
           "        float maxPointTransLen = 0.05 int mergeCameras = 0 float cross_add = 0 }\n"
           "      struct initSeg { " +
           initSegMore +
           " }\n"
           "    }\n"
           "  }\n";
}

// One stage: the registration chain, then `more` steps, with `members`.
std::string chain(const std::string& more, const std::string& members) {
    // `more` brings its own braces, as in "{ cpointrecon } ", and an empty one leaves the
    // registration alone as a reference. `members` lands at the top level of the stage, where
    // reconParams puts its group. The picture name is relative to the run directory and matches
    // the files that SetUp writes.
    return "{\n"
           "  int eventType = 1\n"
           "  int cpu_base = 0\n"
           "  struct stageBulder {\n"
           "    struct preload[] { { \"libpixworks.so\" } { \"libgpuworks.so\" } }\n"
           "    string use = steps\n"
           "    struct steps[] { { cjread } { cyuv } { ccorner5 } { c2rege5 } { cneig } " +
           more +
           "}\n"
           "  }\n"
           "  struct load { string name = \"frames/scene0000.ppm\" }\n"
           "  struct corner { int bucket = 0 int corner = 0 int fastAttr = 1 int threshold = 16 "
           "}\n" +
           members + "}\n";
}

int eventTypeOf(const psv& record) {
    psv member;
    return record.find("eventType", member) && member.type() == Int ? member.rInt() : 0;
}

// Returns copies, so the result stays valid when `records` is a temporary, as in the calls on
// dir.records(...).
std::vector<psv> ofType(const std::vector<psv>& records, int type) {
    std::vector<psv> found;
    for (const psv& record : records)
        if (eventTypeOf(record) == type) found.push_back(record);
    return found;
}

// The names keep the order in which rNs() gives them, so comparing two lists checks the order of
// the members as well.
std::vector<std::string> memberNames(const psv& item) {
    std::vector<std::string> names;
    for (const auto& member : item.rNs()) names.push_back(member.first.name);
    return names;
}

class ReconStepRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before dir.run, so the program can't pick up a display from the environment of the
        // tests.
        unsetenv("DISPLAY");
        const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
        scene::RenderSpec spec;
        spec.supersample = 1;
        scene::CameraPath path;
        path.velocity = scene::Vec{0.002, 0.002, 0.0};
        path.yawRateDegrees = 0.08;
        const scene::SceneSequence s = scene::SceneSequence::make(
            world, scene::coreIntrinsics(160, 120, 46.8), path, kFrames, spec);
        // The directory is created first, for the sequence writer to put its files in.
        std::filesystem::create_directories(dir.path("frames"));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on missing
        // pictures.
        ASSERT_TRUE(scene::write_sequence_files(dir.path("frames"), "scene", world, s, 8));
    }

    RunDirectory dir{"recon_step"};
};

}  // namespace

TEST_F(ReconStepRun, EveryFrameGoesOnInOrderWithoutItsRecord) {
    // The same chain without cpointrecon gives the items to compare with, so the test needs no
    // fixed list of members.
    dir.write("registration.txt", chain("", ""));
    const RunResult reference = dir.run("-c registration.txt -out registration.rec");
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
    // A firstView of 100 lies past the eight frames. The run is expected to print a table size of
    // 0 and still end with 0, which leaves the passing on of items as the thing under test.
    dir.write("recon.txt",
              chain("{ cpointrecon } ", reconParams("int firstView = 100 int maxViews = 0")));
    const RunResult result = dir.run("-c recon.txt -out recon.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.err.find("\n GPU="), std::string::npos) << "the stage's context";
    EXPECT_NE(result.out.find("              0 pointRef->vtable.size()\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("cPointRecon time = "), std::string::npos);

    const std::vector<psv> before = ofType(dir.records("registration.rec"), 1002);
    const std::vector<psv> after = ofType(dir.records("recon.rec"), 1002);
    // The loop indexes both lists with the same k, so different lengths have to stop the test
    // here.
    ASSERT_EQ(after.size(), before.size());
    size_t withRecord = 0, frames = 0;
    for (size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE("item " + std::to_string(k));
        std::vector<std::string> names = memberNames(before[k]);
        if (before[k].isFound("nsdata")) {
            ++withRecord;
            // The record is the one member that may go missing. isFound has just confirmed the
            // name, so std::find can't return end(), which erase mustn't be given.
            names.erase(std::find(names.begin(), names.end(), "nsdata"));
        }
        EXPECT_EQ(memberNames(after[k]), names);
        psv frameBefore, frameAfter;
        if (!before[k].find("data", frameBefore)) continue;  // cneig's drained records
        ASSERT_TRUE(after[k].find("data", frameAfter));
        const cArray& a = frameBefore.rCa();
        const cArray& b = frameAfter.rCa();
        // Equal sizes are asserted first, because memcmp reads that many bytes from both arrays.
        ASSERT_EQ(a.sizeOf(), b.sizeOf());
        EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.sizeOf())), 0) << "in order";
        ++frames;
    }
    // Without this the test could pass on a stream that had no records to take off in the first
    // place.
    EXPECT_GT(withRecord, 0u) << "the registration attached records";
    EXPECT_EQ(frames, static_cast<size_t>(kFrames));
    const std::vector<psv> ends = ofType(dir.records("recon.rec"), 1003);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(ReconStepRun, AHeaderWithoutAKeyIsRefusedNamingIt) {
    struct Case {
        const char* name;
        std::string text;
        const char* key;
    };
    // This stage has no pictures to load and no step ahead of cpointrecon, so nothing supplies
    // dataX, while its params are complete.
    const std::string stageOnly =
        "{\n  int eventType = 1\n  int cpu_base = 0\n  struct stageBulder {\n"
        "    struct preload[] { { \"libgpuworks.so\" } }\n    string use = steps\n"
        "    struct steps[] { { cpointrecon } }\n  }\n" +
        reconParams("int firstView = 0 int maxViews = 0") + "}\n";
    // Each case lacks one thing and has what is looked up before it, so the message has to name
    // exactly that key.
    const Case cases[] = {
        {"no params", chain("{ cpointrecon } ", ""), "[params] not found"},
        {"no firstView", chain("{ cpointrecon } ", reconParams("int maxViews = 0")),
         "[firstView] not found"},
        {"no dataX", stageOnly, "[dataX] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's directory, so each writes its own text over refused.txt
        // before it runs.
        dir.write("refused.txt", c.text);
        const RunResult result = dir.run("-c refused.txt -out refused.rec");
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.key), std::string::npos)
            << result.out << result.err;
        // The refusal comes before any frame, so no item of type 1002 may have been recorded.
        EXPECT_TRUE(ofType(dir.records("refused.rec"), 1002).empty());
    }
}

// A stream whose reconstruction fails at its end: the failure names the
// step, no result is sent, the end item still arrives and the run ends 1.
TEST_F(ReconStepRun, AFailedReconstructionEndsTheRunWithAFailureAndTheEndItem) {
    // With firstView at 0 the frames are used, and the fuller initSeg gets the run past set-up;
    // the failure then comes at the end of the stream and not at the header.
    dir.write(
        "recon.txt",
        chain("{ cpointrecon } ",
              reconParams("int firstView = 0 int maxViews = 0 int camsInc = 1 float rejectDist "
                          "= 5 float commPointsPerc = 50 int commPointsMin = 5 int maxCamNum "
                          "= -1 int forceSegSize = -1")));
    const RunResult result = dir.run("-c recon.txt -out recon.rec");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Shows that finalizeRead was reached, so the failure checked next belongs to it and not to an
    // earlier step.
    EXPECT_NE(result.out.find("pointRef->finalizeRead \"pointRef->finalizeRead\"\n"),
              std::string::npos)
        << result.out;
    // On these eight frames the tracks are too short to keep: finalizeRead fails.
    EXPECT_NE(result.out.find("\ncpointrecon: finalizeRead: no track left for the segments err\n"),
              std::string::npos)
        << result.out;
    // The timing line is still printed after the failure.
    EXPECT_NE(result.out.find("cPointRecon time = "), std::string::npos);
    const std::vector<psv> records = dir.records("recon.rec");
    EXPECT_EQ(ofType(records, 1003).size(), 1u);
    // Frames may have gone on before the failure, so the list needn't be empty; none of its items
    // may hold a result or a leftover track record.
    for (const psv& item : ofType(records, 1002)) {
        EXPECT_FALSE(item.isFound("pns"));
        EXPECT_FALSE(item.isFound("nsdata"));
    }
}
