#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "delaunay.h"
#include "psv.h"
#include "vectors.h"

class BlockPool;
class imageStore;
class pointCloudResult;
struct ProjectionGpu;

// The meshing pass: a reconstructed point cloud (pointCloudResult) becomes a
// coloured triangle mesh. Points are merged on a grid (point_hash.h) and
// truncated to an ellipsoid about the origin, oriented by the per-camera
// hulls (local_triangulation.h), meshed by Poisson (poisson_meshing.h),
// trimmed to the ellipsoid and to the points' box, refined at the centroids
// of large triangles and coloured from the pictures (mesh_colouring.h).
// Coordinates are those of the cloud (conventions of camRecord.h).

// The "meshing" block of the step's parameters, read in this order.
struct MeshingKeys {
    // Least number of points of a cell that yields a merged point.
    int32_t unitMerge = 0;
    // Radius R of the ellipsoid x^2 + y^2 + (z / 2)^2 < R^2.
    int32_t fovTranc = 0;
    // Weight of the depth term of the local triangulation.
    float unitSize = 0.0f;
    // Grid factor; 0 or below: the automatic grid search.
    float unitFact = 0.0f;
    // Poisson depth, kFirstPoissonDepth to kLastPoissonDepth.
    int32_t poissOrder = 0;
    // Centroid-splitting iterations; 0 or below: none.
    int32_t expandTris = 0;
};

constexpr size_t kMinimumMeshingPoints = 500;

// params "meshing" -> the six keys, all required: a missing one throws
// "[%s] not found", one of another type "[%s] must be Int" (or Float), a
// "poissOrder" outside the depths the Poisson octree can run
// (poisson_meshing.h) is refused naming "meshing.poissOrder".
MeshingKeys readMeshingKeys(const psv& params);

// Cells per unit of the grid for frames `W` wide: trunc(W / 38.4 unitFact)
// (the constant 1 / 38.4 as a double). A scale outside int32 throws a text
// naming "meshing.unitFact".
int32_t gridScale(int32_t W, float unitFact);
// The scale of level 2 .. 17 of the automatic search: trunc(level W / 384)
// (W times the double 1 / 384 first).
int32_t searchScale(int32_t W, int level);

// The merged cloud of phase 1: with unitFact above 0 one grid at gridScale;
// otherwise the sixteen levels of the search, each printing its count with
// " newrvert.size()", the first level of the largest count winning (its
// level / 10 printed with " maxInd*0.1"). mergeHashCells with unitMerge.
void mergeCloud(const std::vector<Point3d>& points, const std::vector<Point3d>& colours, int32_t W,
                const MeshingKeys& keys, std::vector<Point3d>& merged,
                std::vector<Point3d>& mergedColours);

// The cameras that orient the points: sampleCameras with the limit 15,
// copied.
std::vector<Matrix<double>> normalCameras(const pointCloudResult& model);

// The points' normals from the per-camera hulls of `cameras` (triLocal on
// `blocks`, then pointNormalsFromTriangles); prints the count of points
// without a normal with " cntNotzRef".
std::vector<Point3d> orientPoints(const std::vector<Point3d>& points,
                                  const std::vector<Matrix<double>>& cameras, float unitSize,
                                  BlockPool& blocks);

// Refuses a "poissOrder" of Int outside the Poisson octree's depths in
// params "meshing" when the block holds one (at set-up, before any stream).
void checkMeshingKeys(const psv& params);

// Whether sqrt(x^2 + y^2 + (0.5 z)^2) < radius, in double.
bool insideEllipsoid(double x, double y, double z, int32_t radius);

// Keeps the points (and their colours) inside the ellipsoid, in order.
void truncateToEllipsoid(std::vector<Point3d>& points, std::vector<Point3d>& colours,
                         int32_t radius);

// The box that trims the surface: per axis the minimum starts at 100 and the
// maximum at -100, then take in every point; with no points it stays
// (100, -100) and keeps nothing.
struct TrimBox {
    Point3d lo{100.0, 100.0, 100.0};
    Point3d hi{-100.0, -100.0, -100.0};
};
TrimBox trimBox(const std::vector<Point3d>& points);

struct MeshedSurface {
    std::vector<Point3d> vertices;
    std::vector<TriangleIndex> triangles;
};

// The vertices strictly inside `box` on every axis and inside the
// ellipsoid (in double), renumbered in order, and the triangles whose three
// vertices are kept. Triangle indices outside the vertices throw.
MeshedSurface trimSurface(const std::vector<Point3f>& vertices,
                          const std::vector<TriangleIndex>& triangles, const TrimBox& box,
                          int32_t radius);

// `iterations` rounds (none for 0 or below): every triangle whose
// sqrt(|(pa - pb) x (pb - pc)|) in float is above 0.05 is split into three
// about its centroid, appended as a new vertex; smaller ones stay. Ends
// early after a round that splits nothing.
void refineByCentroids(MeshedSurface& mesh, int32_t iterations);

struct MeshingResult {
    std::vector<Point3d> vertices;
    // One colour (0 .. 255) per triangle.
    std::vector<Point3d> triangleColours;
    std::vector<TriangleIndex> triangles;
};

// The whole pass on `model`'s cloud, cameras and pictures (`images` named by
// its file names): builds the projection programs when needed, samples the
// normal cameras (limit 15), reads the keys, refuses a cloud of fewer than
// kMinimumMeshingPoints points ("meshing: the cloud holds %d points, it
// needs at least 500"), replaces the model's points and colours by the
// merged and truncated set, and returns the coloured mesh. Prints the
// counted lines, the "Poisson" timer and the pass's timer. Runs on the
// chain thread with the stage's GPU context current; the triangulation and
// the picture loads run on `blocks`.
MeshingResult meshPointCloud(ProjectionGpu& gpu, pointCloudResult& model, imageStore& images,
                             BlockPool& blocks, const psv& params);
