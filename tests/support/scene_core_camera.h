#pragma once

#include "camRecord.h"
#include "scene_camera.h"

namespace scene {

// The core's camera of a pose in the core's convention (camRecord.h,
// corePose): frame size, principal point (W / 2, H / 2), pixel scales of the
// vertical field of view, centre, 4 x 4 pose and 3 x 3 rotation.
inline camRecord coreCamera(const Pose& corePose, int width, int height, double fovDegrees,
                            int imageIndex) {
    camRecord c;
    c.width = width;
    c.height = height;
    c.imageIndex = imageIndex;
    c.cx = static_cast<float>(0.5 * width);
    c.cy = static_cast<float>(0.5 * height);
    c.aspect = 1.0f;
    setCameraFov(c, static_cast<float>(fovDegrees));
    c.pose = Matrix<double>(4, 4);
    c.rotation = Matrix<double>(3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < 3; ++j) {
            c.pose.at(r, j) = corePose.R[r][j];
            c.rotation.at(r, j) = corePose.R[r][j];
        }
    }
    c.pose.at(0, 3) = corePose.t.x;
    c.pose.at(1, 3) = corePose.t.y;
    c.pose.at(2, 3) = corePose.t.z;
    c.pose.at(3, 3) = 1.0;
    const Vec centre = corePose.centre();
    c.centre = Point3d{centre.x, centre.y, centre.z};
    return c;
}

}  // namespace scene
