#pragma once

#include "Matrix.h"
#include "pointCloudResult.h"

// The 4 x 4 perspective matrix that puts a camera's view (conventions of
// camRecord.h: looking along -z, vertical field of view DF_ANGLE) on a
// W x H render target: the OpenGL projection with aspect W / H, near 0.1
// and far `far`, followed by the shift of the normalised coordinates that
// places the principal point (cx, cy) at window position (cx, cy), y counted
// from the bottom row:
// [[(1/t)/a, 0, -sx, 0], [0, 1/t, -sy, 0], [0, 0, (0.1+f)/(0.1-f),
// 0.2 f/(0.1-f)], [0, 0, -1, 0]], t = tan(fov pi / 360) (double), a = W / H
// and sx = 2 cx / W - 1, sy = 2 cy / H - 1 in float, row 2 in float. A field
// of view of 0, or W or H of 0, gives infinite or undefined elements.
Matrix<double> projectionMatrix(const pointCloudResult& model, float far);
