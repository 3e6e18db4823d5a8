/*
 * Checks textures, camera, renderer and sequence output against results worked out independently,
 * such as a known camera height, a hand-computed shadow region or a point projected back to its
 * pixel. Most scenes come from groundBoxAndWall with a fixed seed, so the runs are repeatable.
 * Several tests count the cases they really examined and demand a minimum, so that a loop which
 * skips everything cannot pass. The file test writes into the temporary directory of GoogleTest
 * and reads parts of the output back.
 */
#include "synthetic_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scene_sequence.h"

using namespace scene;

namespace {

// Spread between the darkest and brightest pixel in a square of side 2 radius + 1. Nothing is
// clipped at the border, so the caller must keep the whole square inside the frame. The start
// values rely on greys lying in [0, 1].
double grey_range(const Frame& f, int cx, int cy, int radius) {
    double lo = 1.0, hi = 0.0;
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const double v = f.value[static_cast<size_t>(y) * f.width + x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return hi - lo;
}

}  // namespace

TEST(SceneTexture, BlocksStayInsideTheirCellsAndGiveFourCornersEach) {
    TextureSpec spec;
    spec.seed = 11;
    const PlaneTexture texture(spec, 3.0, 2.0);
    int blocks = 0;
    for (size_t k = 0; k < texture.features().size(); ++k) {
        const TextureFeature& f = texture.features()[k];
        if (f.kind != FeatureKind::block) continue;
        ++blocks;
        // Features are stored row by row with 12 cells to a row, so feature 14 belongs to cell i =
        // 2, j = 1. The size check after the loop confirms the 12 x 8 layout.
        const int i = static_cast<int>(k % 12), j = static_cast<int>(k / 12);
        // The slack of 1e-12 absorbs rounding in the cell products; a block may touch its margin
        // exactly.
        const double lo = spec.margin * spec.cell - 1e-12,
                     hi = spec.cell * (1.0 - spec.margin) + 1e-12;
        EXPECT_GE(f.u0 - i * spec.cell, lo);
        EXPECT_LE(f.u1 - i * spec.cell, hi);
        EXPECT_GE(f.v0 - j * spec.cell, lo);
        EXPECT_LE(f.v1 - j * spec.cell, hi);
        EXPECT_DOUBLE_EQ(texture.value(0.5 * (f.u0 + f.u1), 0.5 * (f.v0 + f.v1)), f.value);
        EXPECT_GE(std::fabs(f.value - spec.background), 0.25);  // background 0.45
    }
    EXPECT_EQ(texture.features().size(), 12u * 8u);
    EXPECT_GT(blocks, 20);
    EXPECT_EQ(texture.corners().size(), 4u * blocks);
    // Both points lie outside the 3 x 2 rectangle, one left of it and one past its v range, where
    // the texture must fall back to the background.
    EXPECT_DOUBLE_EQ(texture.value(-1.0, 0.5), spec.background);
    EXPECT_DOUBLE_EQ(texture.value(0.5, 7.0), spec.background);
}

TEST(SceneTexture, SameSeedSameTextureOtherSeedAnother) {
    TextureSpec a, b;
    a.seed = b.seed = 3;
    EXPECT_EQ(PlaneTexture(a, 2, 2).corners().size(), PlaneTexture(b, 2, 2).corners().size());
    EXPECT_DOUBLE_EQ(PlaneTexture(a, 2, 2).corners()[0].u, PlaneTexture(b, 2, 2).corners()[0].u);
    b.seed = 4;
    // One differing coordinate is enough to show that the seed reaches the layout.
    EXPECT_NE(PlaneTexture(a, 2, 2).corners()[0].u, PlaneTexture(b, 2, 2).corners()[0].u);
}

TEST(SceneCamera, ProjectionAndRayAgreeWithPixelCentres) {
    const Intrinsics k = Intrinsics::fromFieldOfView(640, 480, 60.0);
    // Pixel centres sit at whole numbers 0 .. 639, so the middle of the image is 639 / 2 = 319.5
    // and not 320.
    EXPECT_DOUBLE_EQ(k.cx, 319.5);
    EXPECT_DOUBLE_EQ(k.cy, 239.5);
    const Pose pose = Pose::lookingFrom({0.3, -2.0, 1.5}, 20.0, 35.0);
    const Vec c = pose.centre();
    EXPECT_NEAR(c.x, 0.3, 1e-12);
    EXPECT_NEAR(c.y, -2.0, 1e-12);
    EXPECT_NEAR(c.z, 1.5, 1e-12);
    // The camera's y axis points down in the world, its x axis is level.
    EXPECT_LT(pose.R[1][2], 0.0);
    EXPECT_DOUBLE_EQ(pose.R[0][2], 0.0);
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(2);
    // The braces fill RenderSpec in member order, so 1 is the supersample count. It saves time
    // without affecting depth, which uses a single centre ray anyway.
    const Frame f = scene.render(k, pose, RenderSpec{1});
    struct Case {
        int x, y;
    } cases[] = {{0, 0}, {639, 479}, {320, 240}, {17, 400}};
    for (const Case& p : cases) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const double depth = f.depth[static_cast<size_t>(p.y) * 640 + p.x];
        // A pixel that sees only sky has infinite depth and no point to project back, so each
        // chosen pixel has to hit a plane.
        ASSERT_TRUE(std::isfinite(depth));
        // The point seen at the pixel centre, at that depth, projects back onto it.
        const Vec world =
            c + depth * pose.directionToWorld({(p.x - k.cx) / k.fx, (p.y - k.cy) / k.fy, 1.0});
        double x, y, z;
        ASSERT_TRUE(project(k, pose, world, x, y, z));
        EXPECT_NEAR(x, p.x, 1e-6);
        EXPECT_NEAR(y, p.y, 1e-6);
        // The tolerance is wider than for x and y because the depth was stored as a float. An
        // error in depth moves the point along its own ray and hardly changes its projection.
        EXPECT_NEAR(z, depth, 1e-4);
    }
}

TEST(SyntheticScene, DepthOfGroundSeenFromAboveIsTheHeight) {
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(1);
    const Intrinsics k = Intrinsics::fromFieldOfView(64, 48, 50.0);
    // The camera looks straight down from 1.5 m, well clear of the box that begins at x = -0.4.
    // Depth is measured along the optical axis, so it is 1.5 at every pixel although the rays
    // towards the borders are longer.
    Pose pose = Pose::lookingFrom({-2.5, -1.0, 1.5}, 0.0, 90.0);
    const Frame f = scene.render(k, pose, RenderSpec{2});
    ASSERT_EQ(f.depth.size(), 64u * 48u);
    for (float d : f.depth) ASSERT_NEAR(d, 1.5, 1e-5);
    // Nothing below: every ray misses and sees the sky value.
    pose = Pose::lookingFrom({20.0, 20.0, 1.0}, 0.0, 90.0);
    // The second value is the sky grey. The ground ends at x = 4 and y = 2, far from this camera
    // at (20, 20).
    const Frame empty = scene.render(k, pose, RenderSpec{1, 0.25});
    for (size_t i = 0; i < empty.value.size(); ++i) {
        ASSERT_TRUE(std::isinf(empty.depth[i]));
        ASSERT_FLOAT_EQ(empty.value[i], 0.25f);
    }
}

TEST(SyntheticScene, VisibleCornersLieOnContrastInTheFrame) {
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(5);
    const Intrinsics k = Intrinsics::fromFieldOfView(320, 240, 60.0);
    const Pose pose = CameraPath{}.pose(0);
    const Frame f = scene.render(k, pose);
    int visible = 0;
    for (const CornerView& v : scene.view(k, pose)) {
        // The border keeps the 5 x 5 square of grey_range inside the frame: at a width of 320 a
        // corner at x = 316 reads columns 314 to 318.
        if (!v.visible() || v.x < 3 || v.y < 3 || v.x > k.width - 4 || v.y > k.height - 4) continue;
        ++visible;
        EXPECT_GT(grey_range(f, static_cast<int>(std::lround(v.x)),
                             static_cast<int>(std::lround(v.y)), 2),
                  0.1)
            << "corner " << v.id;
    }
    // Guards against a pose that sees hardly any corners and would leave the loop with nothing to
    // check.
    EXPECT_GT(visible, 100);
}

TEST(SyntheticScene, OccludedCornersAreThoseBehindTheFrontPlane) {
    // A screen of 1 m at y = 1 in front of a textured wall at y = 3, seen from
    // the origin: a wall corner (x, 3, z) hides behind it when |x| and
    // |z - 1| (scaled by 1/3) fall inside the screen.
    TextureSpec plain;
    // The screen must contribute no corners, since the division by 3 below fits only points on the
    // wall at y = 3.
    plain.blocks = plain.blobs = plain.lines = 0.0;
    TextureSpec textured;
    textured.seed = 9;
    textured.cell = 0.2;
    const SyntheticScene scene(
        {{"screen", {-0.5, 1.0, 0.5}, {1, 0, 0}, {0, 0, 1}, 1.0, 1.0, plain},
         {"wall", {-2.0, 3.0, -1.0}, {1, 0, 0}, {0, 0, 1}, 4.0, 4.0, textured}});
    const Intrinsics k = Intrinsics::fromFieldOfView(400, 400, 100.0);
    const Pose pose = Pose::lookingFrom({0.0, 0.0, 1.0}, 0.0, 0.0);
    int hidden = 0, seen = 0;
    const std::vector<CornerView> views = scene.view(k, pose);
    for (const SceneCorner& c : scene.corners()) {
        // Carries the wall corner along its sight line to the screen at y = 1. A corner at x =
        // 1.2, z = 1.9 arrives at (0.4, 1.3) and is hidden; one at x = 1.8 arrives at 0.6, past
        // the edge at 0.5.
        const double sx = c.world.x / 3.0, sz = 1.0 + (c.world.z - 1.0) / 3.0;
        const bool behind = sx > -0.5 && sx < 0.5 && sz > 0.5 && sz < 1.5;
        // Indexing by id works because view keeps the order of corners(), where ids count up from
        // 0. Occlusion is compared for corners outside the image too.
        EXPECT_EQ(views[c.id].occluded, behind) << "corner " << c.id;
        (behind ? hidden : seen) += 1;
    }
    EXPECT_GT(hidden, 5);
    EXPECT_GT(seen, 5);
}

TEST(SceneSequence, GroundHomographyMapsGroundCornersBetweenFrames) {
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(3);
    const SceneSequence s = SceneSequence::make(scene, Intrinsics::fromFieldOfView(160, 120, 60.0),
                                                CameraPath{}, 3, RenderSpec{1});
    ASSERT_EQ(s.frames.size(), 3u);
    ASSERT_EQ(s.groundFromPrevious.size(), 3u);
    // The first frame has no predecessor, so its entry is not a real mapping between frames.
    EXPECT_DOUBLE_EQ(s.groundFromPrevious[0].h[0][1], 0.0);
    int checked = 0;
    for (int f = 1; f < 3; ++f) {
        for (const SceneCorner& c : scene.corners()) {
            const CornerView& a = s.views[f - 1][c.id];
            const CornerView& b = s.views[f][c.id];
            // Being in front of both cameras is enough. The homography holds for the whole plane,
            // so corners that are hidden or outside the image still have to match.
            if (c.plane != 0 || !a.inFront || !b.inFront) continue;
            double x, y;
            s.groundFromPrevious[f].apply(a.x, a.y, x, y);
            EXPECT_NEAR(x, b.x, 1e-6);
            EXPECT_NEAR(y, b.y, 1e-6);
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    // The camera moves: the homography is not the identity.
    EXPECT_GT(
        std::fabs(s.groundFromPrevious[1].h[0][2]) + std::fabs(s.groundFromPrevious[1].h[1][2]),
        0.1);
}

TEST(SceneSequence, FramesConvertTo8And16BitsAndFiles) {
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(4);
    RenderSpec noisy;
    noisy.noise = 0.01;
    const SceneSequence s = SceneSequence::make(scene, Intrinsics::fromFieldOfView(37, 23, 60.0),
                                                CameraPath{}, 2, noisy);
    const Frame& f = s.frames[1];
    const std::vector<uint8_t> rgb = f.rgb8();
    const std::vector<uint16_t> grey = f.grey16();
    ASSERT_EQ(rgb.size(), 37u * 23u * 3u);
    ASSERT_EQ(grey.size(), 37u * 23u);
    for (size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(rgb[3 * i], rgb[3 * i + 2]);
        // lround and the std::round in the conversion both take halves away from zero, so the
        // results can be compared exactly.
        ASSERT_EQ(rgb[3 * i], static_cast<uint8_t>(std::lround(255.0 * f.value[i])));
        ASSERT_EQ(grey[i], static_cast<uint16_t>(std::lround(65535.0 * f.value[i])));
    }

    const std::string dir = testing::TempDir();
    ASSERT_TRUE(write_sequence_files(dir, "scene", scene, s, 16));
    std::ifstream in(frame_file_name(dir, "scene", 1), std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the samples. Skipping more could
    // swallow a sample byte that happens to look like a space.
    in.get();
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(maxval, 65535);
    unsigned char first[2] = {};
    in.read(reinterpret_cast<char*>(first), 2);
    // 16-bit PGM samples store the high byte first: the bytes 1 and 2 mean 258.
    EXPECT_EQ(first[0] * 256 + first[1], grey[0]);
    ASSERT_TRUE(write_frame_file(dir + "/eight.ppm", f, 8));
    // A depth of 12 bits and a missing directory must both be reported through the return value.
    EXPECT_FALSE(write_frame_file(dir + "/twelve.ppm", f, 12));
    EXPECT_FALSE(write_frame_file(dir + "/no/such/dir.ppm", f, 8));
    ASSERT_TRUE(write_depth_text(dir + "/depth.txt", f));
    std::ifstream depth(dir + "/depth.txt");
    std::string word;
    depth >> word >> w >> h;
    EXPECT_EQ(word, "depth");
    EXPECT_EQ(w * h, 37 * 23);
}

TEST(SceneSequence, TruthTextHoldsEveryRecord) {
    const SyntheticScene scene = SyntheticScene::groundBoxAndWall(6);
    const SceneSequence s = SceneSequence::make(scene, Intrinsics::fromFieldOfView(80, 60, 60.0),
                                                CameraPath{}, 3, RenderSpec{1});
    std::ostringstream text;
    write_truth_text(text, scene, s);
    std::istringstream in(text.str());
    std::string line;
    int frames = 0, corners = 0, poses = 0, homographies = 0, visible = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "frame") ++frames;
        if (tag == "corner") ++corners;
        if (tag == "homography") ++homographies;
        if (tag == "pose") {
            double e[12];
            for (double& v : e) words >> v;
            EXPECT_TRUE(static_cast<bool>(words));
            // The translation follows nine other numbers, so t.x is at index 9. poses still holds
            // the index of this pose because it is incremented afterwards.
            EXPECT_NEAR(e[9], s.poses[poses].t.x, 1e-12);
            ++poses;
        }
        if (tag == "view") {
            int id, vis;
            double x, y, d;
            words >> id >> x >> y >> d >> vis;
            ASSERT_TRUE(static_cast<bool>(words));
            // The current frame is the last one counted, so its frame line has to precede its view
            // lines in the text.
            EXPECT_NEAR(x, s.views[frames - 1][id].x, 1e-9);
            visible += vis;
        }
    }
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(poses, 3);
    EXPECT_EQ(homographies, 3);
    EXPECT_EQ(corners, static_cast<int>(scene.corners().size()));
    EXPECT_GT(visible, 0);
}
