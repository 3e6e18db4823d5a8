#pragma once

#include <vector>

#include "colour_sums.h"
#include "delaunay.h"
#include "projection_programs.h"
#include "vectors.h"

class BlockPool;
class imageStore;
class pointCloudResult;

// The colouring of a mesh from the camera pictures (conventions of
// camRecord.h): one colour per triangle, the mean over the cameras sampled
// from the model's groups (sampleCameras, limit 16) of the picture pixels
// in which that triangle is the visible surface. For each camera the mesh
// is drawn from its viewpoint into a float target with a 24-bit depth
// buffer, LEQUAL, back faces (clockwise in the image) culled; the colour
// program writes the picture's colour at the lens-mapped projection and the
// triangle's number in alpha, the target is read back once and summed per
// triangle. Triangles no camera saw take their neighbours' sums through
// shared vertices (triangleColours); (0, 0, 0) without any.
//
// Pictures are loaded four cameras at a time on `blocks` (fixed blocks);
// the cache is trimmed before each camera. A camera whose picture cannot be
// read contributes nothing; a matrix that is not a pose (isPose) is skipped
// with a line naming its group and position and counted as a failure. The
// arrays of `gpu` are remade (one "f_4x32" texture each) and stay; on return
// the depth buffer is gone, the framebuffer unbound, the clear colour 0,
// face culling, the depth test and the four units' rectangle targets off.
// Prints "go texturing", " cW", " cH", "full OK", per camera " ii%THREADS"
// and a "proj<M - k>" timer. Runs on the chain thread with the stage's GPU
// context current.
std::vector<Point3d> colourMesh(ProjectionGpu& gpu, const std::vector<Point3d>& vertices,
                                const std::vector<TriangleIndex>& triangles,
                                const pointCloudResult& model, imageStore& images,
                                BlockPool& blocks);
// The drawing part of colourMesh: the per-triangle sums of every camera,
// before the neighbour fill and the means.
TriangleColourSums drawColourSums(ProjectionGpu& gpu, const std::vector<Point3d>& vertices,
                                  const std::vector<TriangleIndex>& triangles,
                                  const pointCloudResult& model, imageStore& images,
                                  BlockPool& blocks);
