#pragma once

#include "Matrix.h"
#include "camRecord.h"

class sliceData;

// The slice intrinsic matrix of a camera: [[f, 0, cx], [0, f / aspect, cy],
// [0, 0, 1]], f = -(height 0.5) (1 / tan(slice fov pi / 360)), with the
// camera's height, principal point and aspect.
Matrix<double> sliceIntrinsics(const sliceData& slice, const camRecord& camera);

// The 4 x 4 projection of camera `camera` with the slice's field of view:
// its slice intrinsic matrix lifted to 4 x 4 and times the camera's pose.
// projectPoint of it gives pixels (y up). The pose must be 4 x 4.
Matrix<double> sliceProjection(const sliceData& slice, const camRecord& camera);
