// A real recording: the registration chain (cjread, cyuv, ccorner5, c2rege5,
// and once more with cneig) run by the built `run` on rendered scene frames;
// every recorded "nsdata" goes to addFrame, and the tracks follow the scene
// points they were seen on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recon_test_support.h"
#include "runner_harness.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;
using recon_test::thrownText;
using runner_harness::RunDirectory;
using runner_harness::RunResult;

constexpr int kFrames = 20;
constexpr double kFov = 46.8;

std::string configuration(const std::string& file) {
    std::ifstream in(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The frame index of ".../sceneNNNN.ppm"; -1 for anything else.
int frameOf(const std::string& name) {
    const size_t at = name.rfind("scene");
    if (at == std::string::npos || name.size() < at + 9) return -1;
    return std::atoi(name.substr(at + 5, 4).c_str());
}

// The scene point seen at the core's (x, y) (y up) in frame k: along the
// pixel's ray to the depth of its nearest pixel centre. False where the ray
// hits nothing.
bool scenePoint(const scene::SceneSequence& s, int k, double x, double y, scene::Vec& world) {
    const scene::Intrinsics& K = s.camera;
    const double row = (K.height - 1) - y;
    const int c = static_cast<int>(std::lround(x)), r = static_cast<int>(std::lround(row));
    if (c < 0 || r < 0 || c >= K.width || r >= K.height) return false;
    const double depth = s.frames[k].depth[static_cast<size_t>(r) * K.width + c];
    if (!std::isfinite(depth)) return false;
    const scene::Vec ray{(x - K.cx) / K.fx, (row - K.cy) / K.fy, 1.0};
    world = s.poses[k].directionToWorld(depth * ray) + s.poses[k].centre();
    return true;
}

// Shares of the seen observations within 1 px of the projection of their
// track's scene point: of all, of those from a track's third on (the
// registration places a track's first two points a few pixels off), and the
// tracks with 95 % of those from the third on within 1 px.
struct TrackShare {
    size_t tracks = 0;
    size_t measured = 0;
    size_t near = 0;
    size_t laterMeasured = 0;
    size_t laterNear = 0;
    size_t tracksNear = 0;

    static double share(size_t part, size_t whole) {
        return whole > 0 ? static_cast<double>(part) / whole : 0.0;
    }
};

// Each track's scene point is the one seen at its newest observation; every
// other seen observation is compared with that point's projection.
TrackShare trackShare(const reconData& r, const std::vector<int>& frameOfImage,
                      const scene::SceneSequence& s) {
    TrackShare share;
    for (size_t t = 0; t < r.vtable.size(); ++t) {
        const std::vector<trackPoint>& list = r.vtable[t];
        const int newestImage = r.firstImage[t] + static_cast<int>(list.size()) - 1;
        scene::Vec world;
        if (list.size() < 4 || !isSeen(list.back()) ||
            !scenePoint(s, frameOfImage[newestImage], list.back().x, list.back().y, world))
            continue;
        ++share.tracks;
        size_t near = 0, measured = 0;
        for (size_t k = 0; k + 1 < list.size(); ++k) {
            if (!isSeen(list[k])) continue;
            const int frame = frameOfImage[r.firstImage[t] + static_cast<int>(k)];
            double x, y, depth;
            if (!scene::project(s.camera, s.poses[frame], world, x, y, depth)) continue;
            const double error = std::hypot(x - list[k].x, ((s.camera.height - 1) - y) - list[k].y);
            const bool within = error <= 1.0;
            ++share.measured;
            share.near += within ? 1 : 0;
            if (k < 2) continue;
            ++measured;
            near += within ? 1 : 0;
        }
        share.laterMeasured += measured;
        share.laterNear += near;
        share.tracksNear += near >= 0.95 * measured ? 1 : 0;
    }
    return share;
}

TEST(ReconRecording, RegistrationRecordsBecomeTracksOnTheirScenePoints) {
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    RunDirectory dir("recon_recording");
    scene::RenderSpec spec;
    spec.supersample = 2;
    scene::CameraPath path;
    path.velocity = scene::Vec{0.002, 0.002, 0.0};
    path.yawRateDegrees = 0.08;
    const scene::SceneSequence s = scene::SceneSequence::make(
        world, scene::coreIntrinsics(640, 480, kFov), path, kFrames, spec);
    std::filesystem::create_directories(dir.path("frames"));
    ASSERT_TRUE(scene::write_sequence_files(dir.path("frames"), "scene", world, s, 8));

    const std::string registration = configuration("pixworks_registration.txt");
    std::string neighbours = registration;
    const std::string steps = "{ c2rege5 } }";
    ASSERT_NE(neighbours.find(steps), std::string::npos);
    neighbours.replace(neighbours.find(steps), steps.size(), "{ c2rege5 } { cneig } }");
    struct Chain {
        const char* name;
        std::string text;
    };
    for (const Chain& chain :
         {Chain{"c2rege5", registration}, Chain{"c2rege5 and cneig", neighbours}}) {
        SCOPED_TRACE(chain.name);
        dir.write("chain.txt", chain.text);
        const RunResult result = dir.run("-c chain.txt -out tracks.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;

        ReconState state;
        reconData& r = state.state();
        std::vector<int> frameOfImage;
        for (const psv& item : dir.records("tracks.rec")) {
            if (item["eventType"].rInt() != 1002 || !item.isFound("nsdata")) continue;
            const psv& record = item["nsdata"];
            if (!record.isFound("btouch")) continue;
            const std::string error =
                thrownText([&] { capturedStdout([&] { r.addFrame(record); }); });
            ASSERT_EQ(error, "");
            frameOfImage.push_back(frameOf(record["filename3"].rString()));
        }
        ASSERT_GE(frameOfImage.size(), 10u);
        for (size_t i = 1; i < frameOfImage.size(); ++i)
            ASSERT_EQ(frameOfImage[i], frameOfImage[i - 1] + 1);

        const TrackShare share = trackShare(r, frameOfImage, s);
        const double all = TrackShare::share(share.near, share.measured);
        const double later = TrackShare::share(share.laterNear, share.laterMeasured);
        const double tracks = TrackShare::share(share.tracksNear, share.tracks);
        std::printf(
            "%s: %zu images, %zu tracks (%zu measured); within 1 px: %.1f%% of all %zu "
            "observations, "
            "%.1f%% from a track's third on; %.1f%% of the tracks have 95%% of those within 1 px\n",
            chain.name, frameOfImage.size(), r.vtable.size(), share.tracks, 100 * all,
            share.measured, 100 * later, 100 * tracks);
        EXPECT_GT(share.laterMeasured, 500u);
        EXPECT_GE(later, 0.95);
        EXPECT_GE(tracks, 0.9);

        std::string error;
        capturedStdout([&] { error = thrownText([&] { r.finalizeRead(); }); });
        EXPECT_EQ(error, "");
        EXPECT_FALSE(r.mapStart.empty());
        EXPECT_NE(r.current, nullptr);
        std::printf("%s: %zu tracks kept, %zu slices, start slice %d\n", chain.name,
                    r.vtable.size(), r.mapStart.size(), r.sInd);
    }
}

}  // namespace
