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
            scene::writeScenePictures(set->world, W, H, 40.0, scene::arcPoses(count),
                                      testing::TempDir(), "arc" + std::to_string(W) + "_", options);
    }
    return *set;
}

}  // namespace recon_test
