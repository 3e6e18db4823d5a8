// The whole meshing pass on llvmpipe, on known surfaces handed over as
// "pns": a sphere seen from all round, an open box and a terrain seen from
// above. Figures use v = 1.25 x extent / 2^poissOrder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cNameSpace.h"
#include "image_store.h"
#include "meshing_pass.h"
#include "meshing_pns.h"
#include "projection_programs.h"
#include "recon_gpu_test_support.h"
#include "recon_image_test_support.h"

using namespace meshing_scene;

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;

// Fixture that plays the reconstruction's part and then runs the pass. A test calls handOver
// first, as it fills the model and the image store, and then mesh, which reads both.
class MeshingPassGpuTest : public recon_test::ReconGpuTest {
protected:
    void SetUp() override {
        // The size is in place before the base SetUp runs, and handOver, the pictures and the
        // image store use the same one.
        W = 320;
        H = 240;
        ReconGpuTest::SetUp();
    }
    void TearDown() override {
        // A member's destructor runs only after TearDown, so the GPU objects are freed by hand
        // here, while the base fixture is still up.
        releaseImageStore();
        gpu.reset();
        ReconGpuTest::TearDown();
    }
    // The cloud as a reconstruction sends it: saved as "pns" and read back
    // into the run's record, with the image store of its names.
    void handOver(const Cloud& cloud, const std::vector<Matrix<double>>& cameras,
                  const std::vector<std::string>& files) {
        // The cloud goes through save and read rather than straight into the model, so the pass
        // sees just what survives the stored form.
        pointCloudResult sent(W, H);
        describeCloud(sent, cloud, cameras, files);
        psv item;
        item.init(Struct);
        capturedStdout([&] {
            sent.save(item);
            state->model().read(item["pns"]);
        });
        makeImageStore(state->model().filenames, W, H);
    }
    // The pass with `params`; its standard output in `out`, a thrown text
    // in `failure`.
    MeshingResult mesh(const psv& params, std::string& out, std::string* failure = nullptr) {
        // If the pass throws a text, this stays as constructed and is returned with the output
        // printed up to then.
        MeshingResult result;
        out = capturedStdout([&] {
            try {
                result =
                    meshPointCloud(*gpu, state->model(), *imageRef, state->state().blocks, params);
            } catch (const char* text) {
                // A test that gave no place for the text does not expect one, so the exception
                // goes on and fails it.
                if (failure == nullptr) throw;
                *failure = text;
            }
        });
        return result;
    }
    std::string greyPicture() {
        return recon_test::writePicture("meshing_grey.jpg", W, H, [](int, int, uint8_t rgb[3]) {
            rgb[0] = rgb[1] = rgb[2] = 128;
        });
    }

    // Released before the context.
    std::unique_ptr<ProjectionGpu> gpu{new ProjectionGpu()};
};

struct SceneCase {
    const char* name;
    Surface surface;
    std::vector<Matrix<double>> cameras;
    double extent;
    // Chooses the coloured pictures and turns on the checks that need a closed surface.
    bool sphere;
};

}  // namespace

TEST_F(MeshingPassGpuTest, KnownSurfacesComeBackTrimmedOrientedAndColoured) {
    std::vector<SceneCase> scenes;
    scenes.push_back({"sphere", sphere(20000, 0.005, 3), camerasAround(16, 4.0), 2.0, true});
    scenes.push_back({"open box", openBox(20000, 0.002, 4), camerasAbove(16, 3.0), 1.0, false});
    scenes.push_back({"terrain", terrain(20000, 0.002, 5), camerasAbove(16, 3.0), 2.0, false});
    const MeshingTestKeys keys;
    for (const SceneCase& scene : scenes) {
        SCOPED_TRACE(scene.name);
        // Only the sphere's colours are checked, so the other scenes share one grey picture among
        // their sixteen cameras.
        const std::vector<std::string> files =
            scene.sphere
                ? writeSpherePictures(scene.cameras, W, H, testing::TempDir(), "meshing_sphere_")
                : std::vector<std::string>{greyPicture()};
        handOver(scene.surface.cloud, scene.cameras, files);
        std::string out;
        const MeshingResult result = mesh(meshingParams(keys), out);
        const pointCloudResult& model = state->model();
        // The colour loop below reads both lists with one index, so unequal lengths have to stop
        // the test here.
        ASSERT_EQ(result.triangleColours.size(), result.triangles.size());
        ASSERT_FALSE(result.triangles.empty()) << out;

        Mesh m;
        m.vertices = result.vertices;
        m.triangles = result.triangles;
        const double v = 1.25 * scene.extent / (1 << keys.poissOrder);
        const Accuracy a = accuracy(m, scene.surface, v);
        const Topology top = topology(m);
        std::vector<Point3d> normals;
        // The result does not carry the normals, so they are worked out again from the merged
        // points that the pass left in the model. The capture keeps these lines out of the output
        // examined below.
        capturedStdout([&] {
            normals = orientPoints(model.bigBpData, normalCameras(model), keys.unitSize,
                                   state->state().blocks);
        });
        const double outward = outwardShare(model.bigBpData, normals, scene.surface);
        const double wound = woundOutward(m, scene.surface);
        const double offBox = boundaryOffBox(m, model.bigBpData);
        std::printf(
            "%s (v %.4f): %zu merged points, %.4f normals outward; %zu vertices, %zu triangles, "
            "%ld boundary edges at most %.3f v from the box, %ld misoriented; %.4f wound "
            "outward; mean %.3f v, max %.3f v, %.4f of the surface within v\n",
            scene.name, v, model.bigBpData.size(), outward, m.vertices.size(), m.triangles.size(),
            long(top.boundaryEdges), offBox / v, long(top.misorientedEdges), wound,
            a.meanDistance / v, a.maxDistance / v, a.coverage);
        EXPECT_GE(outward, 0.95);
        EXPECT_LE(a.meanDistance, 0.5 * v);
        EXPECT_LE(a.maxDistance, 3 * v);
        EXPECT_GE(a.coverage, 0.95);
        EXPECT_EQ(top.misorientedEdges, 0);
        // No edge may be shared by more than two triangles, in the open scenes as well; the trim
        // must not leave such edges behind.
        EXPECT_EQ(top.nonManifoldEdges, 0);
        EXPECT_GE(wound, 0.99);
        EXPECT_LE(offBox, 2 * v);
        if (!scene.sphere) continue;
        // The trim leaves the sphere closed and wound counter-clockwise from
        // outside.
        EXPECT_TRUE(top.closed());
        // Vertices minus edges plus triangles is 2 for one closed surface without handles; a
        // single handle would make it 0.
        EXPECT_EQ(top.euler, 2);
        EXPECT_NEAR(signedVolume(m), 4.0 / 3.0 * M_PI, 0.1);

        // Red above, green below: the colouring sees the front faces.
        int64_t upper = 0, lower = 0, redAbove = 0, greenBelow = 0;
        // A triangle is placed by the mean height of its corners. Those within 0.1 of the equator
        // are left out, as red and green meet there. A colour of (200, 40, 30) counts as red;
        // (200, 120, 30) counts among the upper triangles but not as red.
        for (size_t t = 0; t < m.triangles.size(); ++t) {
            const TriangleIndex& tri = m.triangles[t];
            const double z = (m.vertices[size_t(tri.i0)].z + m.vertices[size_t(tri.i1)].z +
                              m.vertices[size_t(tri.i2)].z) /
                             3;
            const Point3d& c = result.triangleColours[t];
            if (z > 0.1) ++upper, redAbove += c.x > 150 && c.y < 100 && c.z < 100;
            if (z < -0.1) ++lower, greenBelow += c.y > 150 && c.x < 100 && c.z < 100;
        }
        // With no upper triangle at all this is 0 / 0, a NaN, and the comparison below fails as it
        // should.
        const double red = double(redAbove) / double(upper);
        const double green = double(greenBelow) / double(lower);
        std::printf("sphere colours: %.4f of the upper triangles red, %.4f of the lower green\n",
                    red, green);
        EXPECT_GE(red, 0.95);
        EXPECT_GE(green, 0.95);

        // The counted lines and timers, in order.
        EXPECT_TRUE(inOrder(out, passLines(20000))) << out;
        // Built from the returned mesh, so the printed counts must be those of the final surface
        // and come before texturing starts.
        const std::vector<std::string> refined = {
            std::to_string(m.vertices.size()) + " vertices.size()\n",
            std::to_string(m.triangles.size()) + " indices.size()\n", "go texturing"};
        EXPECT_TRUE(inOrder(out, refined)) << out;
        // One line for each of the sixteen cameras: the pass triangulates each view once.
        EXPECT_EQ(countOf(out, " triLocal.size()\n"), 16);
        EXPECT_EQ(countOf(out, " newrvert.size()\n"), 0) << "one grid";
    }
}

TEST_F(MeshingPassGpuTest, EdgesOfThePass) {
    const Surface ball = sphere(2000, 0.005, 7);
    const std::vector<Matrix<double>> cameras = camerasAround(8, 4.0);
    const std::string grey = greyPicture();
    struct Case {
        const char* name;
        size_t points;
        bool cameras;
        MeshingTestKeys keys;
        // Null means that the pass must succeed; otherwise the exact text it must throw.
        const char* failure;
        std::vector<std::string> lines;
    };
    // No distances are measured here, so a coarse grid will do: at order 4 the sphere's v is 1.25
    // * 2 / 16 = 0.156.
    MeshingTestKeys coarse;
    coarse.poissOrder = 4;
    coarse.unitFact = 4.0f;
    MeshingTestKeys tooFull = coarse;
    // No cell can reach 1000 points with this cloud, so merging leaves nothing, and the pass has
    // to return an empty mesh instead of throwing.
    tooFull.unitMerge = 1000;
    const Case cases[] = {
        {"499 points",
         499,
         true,
         coarse,
         "meshing: the cloud holds 499 points, it needs at least 500",
         {}},
        {"500 points",
         500,
         true,
         coarse,
         nullptr,
         {"            500 cloudResults->bigBpData.size()\n", " vertices.size()\n"}},
        {"no cell full enough",
         2000,
         true,
         tooFull,
         nullptr,
         {"              0 cloudResults->bigBpData.size()\n", "              0 cntNotzRef\n",
          "              0 vertices.size()\n", "              0 indices.size()\n"}},
        {"no cameras",
         2000,
         false,
         coarse,
         nullptr,
         {"              0 cloudResults->matrices.size()\n", " cntNotzRef\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since it is cut to length. Points and colours are cut alike
        // to stay paired by index.
        Cloud cloud = ball.cloud;
        cloud.points.resize(c.points);
        cloud.colours.resize(c.points);
        handOver(cloud, c.cameras ? cameras : std::vector<Matrix<double>>{},
                 std::vector<std::string>{grey});
        // Cleared after the hand-over too, so that the model holds no camera whatever the round
        // trip put there.
        if (!c.cameras) state->model().matrices.clear(), state->model().matind.clear();
        std::string out, failure;
        const MeshingResult result = mesh(meshingParams(c.keys), out, &failure);
        if (c.failure != nullptr) {
            EXPECT_EQ(failure, c.failure);
            // The refusal must come before merging, which would have changed the number of points.
            EXPECT_EQ(state->model().bigBpData.size(), c.points) << "the cloud stays";
            continue;
        }
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(inOrder(out, c.lines)) << out;
        EXPECT_EQ(result.triangleColours.size(), result.triangles.size());
        if (!c.cameras) {
            // Read after the pass, so this is the merged count. Without cameras there are no hulls
            // and no normals, and the printed number must equal it.
            const size_t merged = state->model().bigBpData.size();
            EXPECT_NE(out.find(std::to_string(merged) + " cntNotzRef\n"), std::string::npos)
                << "every point without a normal";
            // A triangle that no camera draws keeps a zero colour. Should the surface be empty,
            // this loop checks nothing.
            for (const Point3d& colour : result.triangleColours)
                EXPECT_EQ(colour.x + colour.y + colour.z, 0.0) << "nothing is drawn";
        }
    }
}

TEST_F(MeshingPassGpuTest, AMissingKeyLeavesBeforeAnyMergingWithTheTimerLine) {
    // 600 points are above the minimum of 500, so the size check cannot be what stops the pass.
    handOver(sphere(600, 0.005, 8).cloud, camerasAround(4, 4.0), {greyPicture()});
    psv params = meshingParams(MeshingTestKeys());
    params["meshing"].remove("fovTranc", true);
    std::string out, failure;
    mesh(params, out, &failure);
    EXPECT_EQ(failure, "[fovTranc] not found");
    EXPECT_EQ(state->model().bigBpData.size(), 600u);
    // The timer line appears although the pass ended by a throw, while the first line about the
    // merged cloud does not. Together with the unchanged 600 points this places the failure before
    // any work on the cloud.
    EXPECT_NE(out.find("void cPointRecon::bpAll3PoissonCPU() time "), std::string::npos) << out;
    EXPECT_EQ(out.find("bigBpData.size()"), std::string::npos) << out;
}
