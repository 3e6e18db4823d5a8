// The meshing pass through `run`: a recorded "pns" of a unit sphere seen by
// 16 cameras (with their pictures) replayed by read into init and
// cpointrecon, on Mesa without a display; the mesh comes out as "tria".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "meshing_pns.h"
#include "pointCloudResult.h"
#include "runner_harness.h"
#include "synthetic_mesh.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

// SetUp writes the pictures at this size and record() builds its pointCloudResult with the same
// pair, so the recorded cloud and the pictures it refers to agree.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Both arguments are pasted into the text as they stand: 6 becomes `int poissOrder = 6`, and 2
// gives the value that is refused. `recording` is a name relative to the run directory, the same
// one record() was given.
std::string meshingStage(const std::string& recording, int poissOrder) {
    return "{\n"
           "  int eventType = 1\n"
           "  int cpu_base = 0\n"
           "  struct stageBulder {\n"
           "    struct preload[] { { \"libpixworks.so\" } { \"libgpuworks.so\" } }\n"
           "    string use = steps\n"
           "    struct steps[] { { read } { init } { cpointrecon } }\n"
           "  }\n"
           "  struct load { string name = \"" +
           recording +
           "\" }\n"
           "  struct params {\n"
           "    int iDebugMode = 0\n"
           "    struct recon {\n"
           "      struct iterate { float inliersPerc = 70 int maxPoints = 2000\n"
           "        float maxPointTransLen = 0.05 int mergeCameras = 0 float cross_add = 0 }\n"
           "      struct initSeg { int firstView = 0 int maxViews = 0 }\n"
           "    }\n"
           "    struct meshing { int unitMerge = 1 int fovTranc = 10 float unitSize = 0.003\n"
           "      float unitFact = 8 int poissOrder = " +
           std::to_string(poissOrder) +
           " int expandTris = 1 }\n"
           "  }\n"
           "}\n";
}

// Each test gets its own fixture object and so its own directory, cameras and pictures. record()
// relies on SetUp having filled `cameras` and `files`, and has to be called before dir.run replays
// the file.
class MeshingRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before dir.run starts the program, so that the run goes without a display on a
        // desktop machine too.
        unsetenv("DISPLAY");
        cameras = meshing_scene::camerasAround(16, 4.0);
        files =
            meshing_scene::writeSpherePictures(cameras, kWidth, kHeight, dir.path(""), "sphere_");
    }
    // The record of `points` points of the noisy unit sphere as a recording.
    void record(const std::string& file, size_t points) {
        // The sphere is generated with the same arguments for every call and cut afterwards, so
        // 499 gives a part of the very cloud that 20000 gives whole. Callers stay at or below
        // 20000: a larger count would make resize append elements that are no sphere points.
        meshing_scene::Cloud cloud = meshing_scene::sphere(20000, 0.005, 3).cloud;
        cloud.points.resize(points);
        // Cut to the same length as the points, which keeps one colour for each point.
        cloud.colours.resize(points);
        pointCloudResult sent(kWidth, kHeight);
        meshing_scene::describeCloud(sent, cloud, cameras, files);
        psv item;
        item.init(Struct);
        // 1002 is the type the tests filter the output by. This is the recording's single item and
        // no 1003 follows it, yet the tests expect one 1003 in the output.
        item.declare("eventType", 1002, true);
        // What save prints is caught and dropped, so it stays out of the test log. The capture has
        // to be closed again below, because gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        sent.save(item);
        testing::internal::GetCapturedStdout();
        synthetic_mesh::write_item_file(dir.path(file), {item});
    }

    RunDirectory dir{"meshing"};
    std::vector<Matrix<double>> cameras;
    std::vector<std::string> files;
};

}  // namespace

TEST_F(MeshingRun, TheRecordedSphereComesOutAsOneTria) {
    record("sphere.rec", 20000);
    dir.write("mesh.txt", meshingStage("sphere.rec", 6));
    const RunResult result = dir.run("-c mesh.txt -out mesh.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> lines = meshing_scene::passLines(20000);
    // Appended last, so the timing line has to come after the lines of the pass itself.
    lines.push_back("cPointRecon time = ");
    EXPECT_TRUE(meshing_scene::inOrder(result.out, lines)) << result.out;

    const std::vector<psv> records = dir.records("mesh.rec");
    std::vector<psv> meshes;
    for (const psv& item : runner_harness::of_type(records, 1002))
        if (item.isFound("tria")) meshes.push_back(item);
    // An ASSERT, since the lines below index meshes[0].
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_FALSE(meshes[0].isFound("pns")) << "the cloud is taken";
    const psv& tria = meshes[0]["tria"];
    const cArray& vertices = tria["Vertices"].rCa();
    const cArray& colours = tria["Tricolors"].rCa();
    const cArray& indices = tria["Indices"].rCa();
    EXPECT_EQ(vertices.type, Float);
    EXPECT_EQ(colours.type, Float);
    EXPECT_EQ(indices.type, Int);
    // Rows of three elements in one plane, which makes 3 * dy the number of elements in each
    // array; the index loop below counts on it.
    for (const cArray* a : {&vertices, &colours, &indices}) {
        EXPECT_EQ(a->dx, 3);
        EXPECT_EQ(a->dz, 1);
    }
    EXPECT_GT(vertices.dy, 5000);
    // An index row is one triangle, so equal row counts mean one colour for each triangle and not
    // for each vertex.
    EXPECT_EQ(colours.dy, indices.dy);
    const int32_t* index = reinterpret_cast<const int32_t*>(indices.data);
    for (int k = 0; k < 3 * indices.dy; ++k) {
        // Valid indices run from 0 to vertices.dy - 1. ASSERT stops at the first bad one instead
        // of reporting thousands.
        ASSERT_GE(index[k], 0);
        ASSERT_LT(index[k], vertices.dy);
    }
    // The count printed by the run has to be the number of rows that reached the file.
    EXPECT_NE(result.out.find(std::to_string(vertices.dy) + " vertices.size()\n"),
              std::string::npos);
    EXPECT_EQ(runner_harness::of_type(records, 1003).size(), 1u);
}

// 499 is one point below the minimum of 500 that the message names, so this pins the exact limit.
TEST_F(MeshingRun, ACloudOfTooFewPointsEndsTheRunWithAFailureAndTheEndItem) {
    record("small.rec", 499);
    dir.write("mesh.txt", meshingStage("small.rec", 6));
    const RunResult result = dir.run("-c mesh.txt -out mesh.rec");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("cpointrecon: meshing: the cloud holds 499 points, it needs at "
                              "least 500 err\n"),
              std::string::npos)
        << result.out;
    const std::vector<psv> records = dir.records("mesh.rec");
    for (const psv& item : records) EXPECT_FALSE(item.isFound("tria"));
    // The loop above would also pass on an empty file; the one end item shows that the stream was
    // recorded to its end.
    EXPECT_EQ(runner_harness::of_type(records, 1003).size(), 1u);
}

TEST_F(MeshingRun, ADepthBelowThreeIsRefusedAtSetUpNamingTheKey) {
    // 600 points clear the minimum of 500, so the refusal can't come from the size of the cloud.
    record("sphere.rec", 600);
    dir.write("mesh.txt", meshingStage("sphere.rec", 2));
    const RunResult result = dir.run("-c mesh.txt -out mesh.rec");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Both streams are searched as one text: the test asks for the message and leaves open which
    // stream carries it.
    EXPECT_NE((result.out + result.err).find("[meshing.poissOrder] is 2, it must lie in 3 to 14"),
              std::string::npos)
        << result.out << result.err;
    for (const psv& item : dir.records("mesh.rec")) EXPECT_FALSE(item.isFound("tria"));
}
