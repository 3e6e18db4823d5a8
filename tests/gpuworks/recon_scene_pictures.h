#pragma once

// The synthetic scene (ground, wall and box, tinted planes) seen by five
// cameras on an arc, as JPEG pictures in the test's scratch directory, and a
// slice of those cameras for the GPU passes' tests.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scene_recon.h"
#include "synthetic_scene.h"

namespace recon_test {

// Cameras at (x, -2.2, 1.6), x = -1 .. 1, looking at the box.
inline std::vector<scene::Pose> arcPoses(int count) {
    std::vector<scene::Pose> poses;
    const scene::Vec target{0.0, 0.4, 0.2};
    for (int k = 0; k < count; ++k) {
        const double x = count == 1 ? 0.0 : -1.0 + 2.0 * k / (count - 1);
        const scene::Vec centre{x, -2.2, 1.6};
        const scene::Vec d = target - centre;
        const double yaw = std::atan2(d.x, d.y) * 180.0 / M_PI;
        const double pitch = std::atan2(-d.z, std::hypot(d.x, d.y)) * 180.0 / M_PI;
        poses.push_back(scene::Pose::lookingFrom(centre, yaw, pitch));
    }
    return poses;
}

// The scene and its pictures, written once per test program.
struct ScenePictureSet {
    scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(3);
    scene::ScenePictures pictures;
};

inline const ScenePictureSet& scenePictures(int W, int H, int count = 5) {
    static std::unique_ptr<ScenePictureSet> set;
    if (!set || set->pictures.width != W || set->pictures.height != H ||
        static_cast<int>(set->pictures.files.size()) != count) {
        set.reset(new ScenePictureSet());
        scene::PictureOptions options;
        options.render.supersample = 3;
        set->pictures =
            scene::writeScenePictures(set->world, W, H, 40.0, arcPoses(count), testing::TempDir(),
                                      "arc" + std::to_string(W) + "_", options);
    }
    return *set;
}

}  // namespace recon_test
