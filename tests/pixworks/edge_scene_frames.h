#pragma once

// Frame sequences for the edge-step tests: a textured plane facing a camera
// that moves sideways by a fixed number of pixels a frame, or rolls about
// its viewing axis by a fixed angle a frame, rendered by the synthetic scene.

#include <cmath>
#include <vector>

#include "synthetic_scene.h"

namespace edge_scenes {

constexpr double kDepth = 3.0;
constexpr double kFieldOfView = 60.0;

inline scene::SyntheticScene facingPlane() {
    scene::PlaneSpec plane;
    plane.name = "facing";
    plane.origin = scene::Vec{-6.0, kDepth, -4.0};
    plane.axisU = scene::Vec{1.0, 0.0, 0.0};
    plane.axisV = scene::Vec{0.0, 0.0, 1.0};
    plane.sizeU = 12.0;
    plane.sizeV = 8.0;
    plane.texture.seed = 5;
    plane.texture.cell = 0.2;
    return scene::SyntheticScene({plane});
}

// Frame k: camera at x = k * shiftPixels (in pixels on the plane), rolled by
// k * rollDegrees about its viewing axis.
inline scene::Pose poseOf(const scene::Intrinsics& camera, int k, double shiftPixels,
                          double rollDegrees) {
    scene::Pose level = scene::Pose::lookingFrom(
        scene::Vec{k * shiftPixels * kDepth / camera.fx, 0.0, 0.0}, 0.0, 0.0);
    const double a = k * rollDegrees * 3.141592653589793 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double roll[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    scene::Pose pose;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            pose.R[i][j] = 0.0;
            for (int m = 0; m < 3; ++m) pose.R[i][j] += roll[i][m] * level.R[m][j];
        }
    }
    const scene::Vec centre = level.centre();
    const double t[3] = {
        -(pose.R[0][0] * centre.x + pose.R[0][1] * centre.y + pose.R[0][2] * centre.z),
        -(pose.R[1][0] * centre.x + pose.R[1][1] * centre.y + pose.R[1][2] * centre.z),
        -(pose.R[2][0] * centre.x + pose.R[2][1] * centre.y + pose.R[2][2] * centre.z)};
    pose.t = scene::Vec{t[0], t[1], t[2]};
    return pose;
}

struct EdgeSequence {
    scene::Intrinsics camera;
    std::vector<scene::Frame> frames;
    // Per frame from 1 on: the plane's homography from this frame's image to
    // the previous one's (what "transform" estimates).
    std::vector<scene::Homography> toPrevious;
};

inline EdgeSequence render(int width, int height, int count, double shiftPixels,
                           double rollDegrees) {
    const scene::SyntheticScene world = facingPlane();
    EdgeSequence sequence;
    sequence.camera = scene::Intrinsics::fromFieldOfView(width, height, kFieldOfView);
    scene::RenderSpec spec;
    spec.supersample = 2;
    for (int k = 0; k < count; ++k) {
        const scene::Pose pose = poseOf(sequence.camera, k, shiftPixels, rollDegrees);
        sequence.frames.push_back(world.render(sequence.camera, pose, spec));
        sequence.toPrevious.push_back(
            k == 0
                ? scene::Homography{}
                : world.planeHomography(0, sequence.camera, pose,
                                        poseOf(sequence.camera, k - 1, shiftPixels, rollDegrees)));
    }
    return sequence;
}

}  // namespace edge_scenes
