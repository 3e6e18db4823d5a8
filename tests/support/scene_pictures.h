#pragma once

#include <string>
#include <vector>

#include "synthetic_scene.h"

// The camera pictures of a synthetic scene as the reconstruction reads them:
// colour renders (plane tints, synthetic_scene.h) written as JPEG files, with
// the poses in the core's convention (scene_tracks.h: corePose, y up,
// cameras looking along -z, vertical field of view, principal point
// (W / 2, H / 2) of the y-up frame).
namespace scene {

struct PictureOptions {
    // Pictures of scale times the frame size (a power of two is halved back
    // to the frame size exactly).
    int scale = 1;
    int quality = 95;
    RenderSpec render;
};

struct ScenePictures {
    // The frame the reconstruction works in and its vertical field of view.
    int width = 0;
    int height = 0;
    double fovDegrees = 0.0;
    // One file per pose, in order.
    std::vector<std::string> files;
    // World to camera, in the core's convention and in the scene's.
    std::vector<Pose> poses;
    std::vector<Pose> scenePoses;
};

// Renders one picture per scene pose with coreIntrinsics(scale W, scale H,
// fov) and writes it as directory + "/" + stem + four digits + ".jpg".
// Throws std::runtime_error when a file cannot be written.
ScenePictures writeScenePictures(const SyntheticScene& scene, int width, int height,
                                 double fovDegrees, const std::vector<Pose>& scenePoses,
                                 const std::string& directory, const std::string& stem,
                                 const PictureOptions& options = {});

}  // namespace scene
