#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "camRecord.h"
#include "sliceData.h"
#include "vectors.h"

// The coarse surface of the depth projection pass (conventions of
// camRecord.h): the slice's sparse points, triangulated in the view of its
// middle camera, and the cameras that look at it.

// The slice's coarse points: its bpData, which is emptied with bpDataColor;
// when bpData is empty, the points k of GlobRes with (float) k below
// (float) |GlobRes| * inlierShare.
std::vector<Point3d> takeCoarsePoints(sliceData& slice, float inlierShare);

// The cameras whose viewing directions (unit vectors of their centres from
// the origin) differ pairwise by at least theta = acos(m) 0.9 / n, m the
// smallest cosine between two of the n directions: camera 0 and then,
// greedily in order, each camera at least theta from every camera taken
// (angles in float). Indices into `cameras`, in the order taken.
std::vector<int> selectCameras(const std::vector<camRecord>& cameras);

// The triangles of the coarse surface: the points projected by the 4 x 4
// `projection` (division by the third coordinate), lifted to (u, v, u^2 +
// v^2) and triangulated by the float Delaunay form with its offsets drawn
// from `clockMicroseconds`; a triangle is kept when each of its vertices
// lies farther than 0.1 from `centre`. Three vertices (floats) per triangle,
// in the triangle's order.
std::vector<Point3f> coarseTriangles(const std::vector<Point3d>& points,
                                     const Matrix<double>& projection, const Point3d& centre,
                                     int64_t clockMicroseconds);
