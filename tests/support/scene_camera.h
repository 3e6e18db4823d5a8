#pragma once

#include "scene_vector.h"

// Pinhole camera of the synthetic scene.
//
// Conventions: the world has z up (the ground is z = 0). The camera frame has
// x to the right, y down and z forward (the viewing direction); depth is the
// camera-frame z. Image coordinates have x along a row (to the right) and y
// down the rows, and the centre of pixel (column c, row r) is at (c, r): the
// pixel covers [c - 0.5, c + 0.5) x [r - 0.5, r + 0.5). A camera-frame point
// X projects to (fx X.x / X.z + cx, fy X.y / X.z + cy).
namespace scene {

struct Intrinsics {
    int width = 0;
    int height = 0;
    double fx = 0.0;
    double fy = 0.0;
    double cx = 0.0;
    double cy = 0.0;

    // Square pixels, principal point at the image centre ((w - 1) / 2,
    // (h - 1) / 2), horizontal field of view in degrees.
    static Intrinsics fromFieldOfView(int width, int height, double horizontalDegrees);
};

// World-to-camera transform: camera point = R world point + t (R row-major).
struct Pose {
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec t;

    Vec toCamera(Vec world) const;
    // Camera-frame direction to world frame (R transposed).
    Vec directionToWorld(Vec camera) const;
    // The camera centre in the world, -R^T t.
    Vec centre() const;

    // A camera at `centre` heading `yawDegrees` (0 looks along +y, 90 along
    // +x) and tilted down by `pitchDegrees`, with level x axis.
    static Pose lookingFrom(Vec centre, double yawDegrees, double pitchDegrees);
};

// Projects a world point; false when it lies at or behind `nearDepth`.
bool project(const Intrinsics& camera, const Pose& pose, Vec world, double& x, double& y,
             double& depth, double nearDepth = 1e-3);

// A camera moving along a straight path while it turns: frame k sits at
// start + k velocity and heads yaw + k yawRate, pitch fixed (degrees).
struct CameraPath {
    Vec start{0.0, -2.5, 1.6};
    Vec velocity{0.04, 0.02, 0.0};
    double yawDegrees = 0.0;
    double yawRateDegrees = 0.6;
    double pitchDegrees = 32.0;

    Pose pose(int frame) const;
};

}  // namespace scene
