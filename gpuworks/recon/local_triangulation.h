#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "delaunay.h"
#include "vectors.h"

// Local triangulation of a point cloud as seen from each of a set of cameras,
// and the point normals made of the small triangles.
//
// Cameras are 4 x 4 world-to-camera poses [R | -R C] (camRecord.h): the
// camera looks along its -z axis, y up, so points in front have z < 0.
// Triangles index the cloud's points and wind counter-clockwise as the
// camera sees them: their normals (p0 - p1) x (p1 - p2) face the camera.

// The work of the triangulation region: camera i fills triangle list i.
// Blocks of `chunk` consecutive cameras are independent: block k covers
// cameras k chunk .. min((k + 1) chunk, n) - 1, and each block writes only
// its own lists, so blocks may run on any threads in any order.
struct LocalTriangulationJob {
    const std::vector<Point3d>* points = nullptr;
    const std::vector<Matrix<double>>* cameras = nullptr;
    // As many lists as cameras, made by the caller.
    std::vector<std::vector<TriangleIndex>>* triangles = nullptr;
    // Weight of the depth term ("unitSize").
    float unitSize = 0.0f;
    int32_t chunk = 0;
};

// Triangulates the points seen from one camera into `out` (emptied first).
// Each point is mapped by the pose's upper 3 x 4 rows to (x, y, z), projected
// to u = (x / z) d, v = (y / z) d (d the camera's distance from the origin,
// in float) and lifted to (10 u, 10 v, 10 (u^2 + v^2 + w)) with the depth term
// w = unitSize (-z) in float: the lower hull of the lifted points, taken with
// a sentinel of this call's own. Points lifted above their neighbours' hull
// (farther along the view) belong to no triangle; a point with z = 0 lifts to
// a non-finite point and takes part in none. Prints the triangle count with
// " triLocal.size()". Any thread; the pose must be 4 x 4.
void triLocalCamera(const Matrix<double>& pose, const std::vector<Point3d>& points, float unitSize,
                    std::vector<TriangleIndex>& out);

// Block `block` of the job, cameras in increasing order; an empty block does
// nothing. Throws a text naming triLocal when the job's lists do not match.
void triLocal(const LocalTriangulationJob& job, int block);

// The unit normal sums of the triangles of perimeter below 16 (in float) of
// every list, added to each of their three points, then normalised where the
// sum is longer than 0.005; other points keep (0, 0, 0) and are counted in
// `withoutNormal`. Lists in order, triangles in order.
std::vector<Point3d> pointNormalsFromTriangles(
    const std::vector<Point3d>& points, const std::vector<std::vector<TriangleIndex>>& triangles,
    int64_t& withoutNormal);
