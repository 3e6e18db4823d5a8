/*
 * Models a pinhole camera for synthetic scenes, with camera x to the right, y down and z forward.
 * A Pose maps world points by R w + t; CameraPath makes one for each frame through lookingFrom,
 * and project combines it with the Intrinsics to get pixel coordinates.
 */
#include "scene_camera.h"

#include <cmath>

namespace scene {
namespace {
constexpr double kDegree = 3.14159265358979323846 / 180.0;
}

Intrinsics Intrinsics::fromFieldOfView(int width, int height, double horizontalDegrees) {
    Intrinsics k;
    k.width = width;
    k.height = height;
    // Half the width over the tangent of half the angle: 640 pixels at 90 degrees give fx = 320.
    // The centre is then 319.5, as pixel centres lie at whole numbers 0 to 639.
    k.fx = 0.5 * width / std::tan(0.5 * horizontalDegrees * kDegree);
    k.fy = k.fx;
    k.cx = 0.5 * (width - 1);
    k.cy = 0.5 * (height - 1);
    return k;
}

Vec Pose::toCamera(Vec w) const {
    return {R[0][0] * w.x + R[0][1] * w.y + R[0][2] * w.z + t.x,
            R[1][0] * w.x + R[1][1] * w.y + R[1][2] * w.z + t.y,
            R[2][0] * w.x + R[2][1] * w.y + R[2][2] * w.z + t.z};
}

// Uses the transpose of R, which is its inverse only while the rows are orthonormal, as
// lookingFrom makes them.
Vec Pose::directionToWorld(Vec c) const {
    return {R[0][0] * c.x + R[1][0] * c.y + R[2][0] * c.z,
            R[0][1] * c.x + R[1][1] * c.y + R[2][1] * c.z,
            R[0][2] * c.x + R[1][2] * c.y + R[2][2] * c.z};
}

// Solves R c + t = 0 for c.
Vec Pose::centre() const { return -1.0 * directionToWorld(t); }

Pose Pose::lookingFrom(Vec centre, double yawDegrees, double pitchDegrees) {
    const double yaw = yawDegrees * kDegree, pitch = pitchDegrees * kDegree;
    // Yaw 0 and pitch 0 look along world +y, with right = +x and down = -z. Yaw turns towards +x,
    // and a positive pitch looks down.
    const Vec forward{std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch),
                      -std::sin(pitch)};
    const Vec right{std::cos(yaw), -std::sin(yaw), 0.0};
    const Vec down = cross(forward, right);
    Pose p;
    const Vec rows[3] = {right, down, forward};
    for (int i = 0; i < 3; ++i) {
        p.R[i][0] = rows[i].x;
        p.R[i][1] = rows[i].y;
        p.R[i][2] = rows[i].z;
    }
    p.t = -1.0 * Vec{dot(right, centre), dot(down, centre), dot(forward, centre)};
    return p;
}

bool project(const Intrinsics& camera, const Pose& pose, Vec world, double& x, double& y,
             double& depth, double nearDepth) {
    const Vec c = pose.toCamera(world);
    depth = c.z;
    // The negated test also rejects NaN. On false, depth is set but x and y are untouched; on
    // true, the pixel may still lie outside the image, as no bounds are tested.
    if (!(c.z > nearDepth)) return false;
    x = camera.fx * c.x / c.z + camera.cx;
    y = camera.fy * c.y / c.z + camera.cy;
    return true;
}

// Computed from the frame number alone, so frames may be asked for in any order: yaw 10 at rate
// 0.5 gives 12 degrees at frame 4.
Pose CameraPath::pose(int frame) const {
    return Pose::lookingFrom(start + static_cast<double>(frame) * velocity,
                             yawDegrees + frame * yawRateDegrees, pitchDegrees);
}

}  // namespace scene
