#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "block_pool.h"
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
struct LocalTriangulationJob {
    const std::vector<Point3d>* points = nullptr;
    const std::vector<Matrix<double>>* cameras = nullptr;
    // As many lists as cameras, made by the caller.
    std::vector<std::vector<TriangleIndex>>* triangles = nullptr;
    // Weight of the depth term ("unitSize").
    float unitSize = 0.0f;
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

// The region on the core's block pool: the cameras cut into its four
// blocks of consecutive cameras (ceil(n / 4) each, block_pool.h), each camera
// in increasing order within its block and writing only its own list, so the
// lists are the same on any number of threads. The per-camera lines may
// interleave. Throws a text naming triLocal when the job's lists do not
// match; an exception of a block is rethrown after the region.
void triLocal(BlockPool& pool, const LocalTriangulationJob& job);

// The unit normal sums of the triangles of perimeter below 16 (in float) of
// every list, added to each of their three points, then normalised where the
// sum is longer than 0.005; other points keep (0, 0, 0) and are counted in
// `withoutNormal`. Lists in order, triangles in order.
std::vector<Point3d> pointNormalsFromTriangles(
    const std::vector<Point3d>& points, const std::vector<std::vector<TriangleIndex>>& triangles,
    int64_t& withoutNormal);
