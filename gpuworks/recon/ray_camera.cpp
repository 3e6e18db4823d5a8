/*
 * Turns a camera record into the world-frame quantities and viewing directions used for casting
 * rays.
 */
#include "ray_camera.h"

#include "pose_matrices.h"

RayCamera rayCamera(const camRecord& camera) {
    RayCamera c;
    c.toWorld = poseRotation(camera.pose);
    // A rotation's transpose is its inverse, so this leads from camera to world.
    c.toWorld.transpose();
    const Matrix<double> inverse = invertedMatrix(camera.pose);
    c.centre = Point3d{inverse.at(0, 3), inverse.at(1, 3), inverse.at(2, 3)};
    c.image = camera.imageIndex;
    return c;
}

Point3d viewingDirection(const camRecord& camera, Point2f p) {
    return Point3d{static_cast<float>((p.x - camera.cx) * camera.sx),
                   static_cast<float>((p.y - camera.cy) * camera.sy), -1.0};
}
