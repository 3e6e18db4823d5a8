#pragma once

#include <cstdint>

#include "Matrix.h"
#include "vectors.h"

// Conventions of the reconstruction core, for every camera, slice and point:
// - Image points: x is the column (pixel centres at integers, from the left),
//   y the row counted from the BOTTOM, y = (H - 1) - record row. The
//   principal point defaults to (W / 2, H / 2) of that y-up frame.
// - Camera frame: x right, y up, the camera looks along its -z axis. The
//   viewing ray of an image point (x, y) is ((x - cx) sx, (y - cy) sy, -1) in
//   camera coordinates; its world direction is that vector times R^T.
// - Field of view: vertical (the angle that H spans), in degrees; the pixel
//   scale is sx = 2 tan(fov / 2) / H, sy = aspect sx.
// - Pose: [R | -R C; 0 0 0 1], row-major, maps world points into the camera
//   frame (p' = M p, points as column vectors); C is the camera centre.
// - Lens: a radial polynomial about the principal point with radius 1 at
//   0.15 of the image diagonal (lens_model.h).
// - Unknown point or centre: (1e12, 1e12, 1e12); a reset table entry holds
//   (1e16, 1e16, 1e16). Both have length 1000 or more, which the fits leave out.

// One camera of a slice. Copies are deep (the matrices included).
struct camRecord {
    int32_t width = 0;
    int32_t height = 0;
    // Index of the camera's image in input order.
    int32_t imageIndex = 0;
    // Principal point in pixels.
    float cx = 0.0f;
    float cy = 0.0f;
    // Camera centre in the slice's coordinates.
    Point3d centre;
    // Pixel scales, set by setCameraFov.
    float sx = 0.0f;
    float sy = 0.0f;
    float aspect = 1.0f;
    // 1 once the camera pose stage has fitted the pose.
    int32_t poseFitted = 0;
    // 4 x 4 world-to-camera pose once the slice tables are built (1 x 1 zero
    // before).
    Matrix<double> pose{1, 1};
    // The 3 x 3 rotation of the camera pose stage (1 x 1 zero before).
    Matrix<double> rotation{1, 1};
    // Field of view in degrees.
    double fov = 53.0;
};

// Stores fov (degrees) in the camera and derives its pixel scales from its
// height and aspect: sx = float(2 / (height / t)), sy = float(aspect * that
// in double), t = tan(fov pi / 360). Nothing fails (a height of 0 gives
// infinite scales).
void setCameraFov(camRecord& camera, float fov);
