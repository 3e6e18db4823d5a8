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

std::string configuration(const std::string& file) {
    std::ifstream in(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Share of the visible corners (10 px inside, within the step's disc) that
// have a corner of the record within 3 px.
double share_found(const std::vector<scene::CornerView>& views, const cArray& vert, int width,
                   int height) {
    int truth = 0, found = 0;
    const double cx = width / 2, cy = height / 2, radius = std::max(cx - 2, cy - 2) - 10;
    for (const scene::CornerView& v : views) {
        if (!v.visible() || v.x < 10 || v.y < 10 || v.x > width - 11 || v.y > height - 11) continue;
        if (std::hypot(v.x - cx, v.y - cy) > radius) continue;
        ++truth;
        for (int k = 0; k < vert.dy; ++k) {
            const float* p = reinterpret_cast<const float*>(vert.getOffset(0, k, 0));
            if (std::hypot(p[0] - v.x, p[1] - v.y) <= 3.0) {
                ++found;
                break;
            }
        }
    }
    return truth > 0 ? static_cast<double>(found) / truth : 0.0;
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
    ASSERT_EQ(records.size(), static_cast<size_t>(kFrames + 2)) << result.out;
    EXPECT_EQ(records.front()["eventType"].rInt(), 1001);
    EXPECT_EQ(records.back()["eventType"].rInt(), 1003);
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const psv& item = records[k + 1];
        ASSERT_EQ(item["eventType"].rInt(), 1002);
        EXPECT_NE(item["filename"].rString().find("scene000" + std::to_string(k) + ".ppm"),
                  std::string::npos);
        const cArray& vert = item["vert"].rCa();
        const cArray& attr = item["vertAttr"].rCa();
        const cArray& verti = item["verti"].rCa();
        EXPECT_EQ(vert.dx, 3);
        EXPECT_GT(vert.dy, 100);
        EXPECT_EQ(attr.dx, 56);
        EXPECT_EQ(attr.dy, vert.dy);
        EXPECT_EQ(verti.dx, 2);
        EXPECT_EQ(verti.dy % 3, 0);
        // Video-range 8-bit grey after the box pass leaves corners of about 50
        // grey levels, near the configured threshold of 16: most, not all, pass.
        EXPECT_GE(share_found(s.views[k], vert, kW, kH), 0.7);
    }
}
