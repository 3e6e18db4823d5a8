#pragma once

#include <vector>

#include "camRecord.h"
#include "pointCloudResult.h"
#include "scene_core_camera.h"
#include "scene_pictures.h"
#include "sliceData.h"

// The reconstruction's view of a synthetic scene's pictures (scene_pictures.h):
// cameras, a slice of them and the camera model, in the core's conventions
// (camRecord.h), with the scene's world as the slice's frame.
namespace scene {

// Cameras at (x, -2.2, 1.6), x from -1 to 1 in equal steps, looking at the
// box of groundBoxAndWall (scene poses).
std::vector<Pose> arcPoses(int count);

// Every picture as a camera of one slice (image index k for picture k), at
// the pictures' field of view; no points.
sliceData pictureSlice(const ScenePictures& pictures);

// W, H, the principal point and the field of view of the pictures; the lens
// correction off.
void describePictures(pointCloudResult& model, const ScenePictures& pictures);

// The true surface points seen by picture `camera` at the pixels (c, r) of
// a grid of `step` pixels in the core's y-up frame (nothing where the ray
// hits no plane).
std::vector<Point3d> surfaceSamples(const SyntheticScene& scene, const ScenePictures& pictures,
                                    int camera, int step);

// The distance from `from` to the nearest plane along the ray towards `to`;
// infinity when it hits none.
double surfaceDistance(const SyntheticScene& scene, const Point3d& from, const Point3d& to);

}  // namespace scene
