#pragma once

#include <cstdint>
#include <vector>

#include "delaunay.h"
#include "vectors.h"

// Poisson surface reconstruction of oriented points through the Poisson
// octree that PCL carries (pcl/surface/3rdparty/poisson4). Only this
// library's source includes PCL; callers see our own types.
//
// Input: the oriented-point buffer, 4 + 24 n bytes in the machine's byte
// order: an int32 count n, then n records of six float32 x, y, z, nx, ny, nz
// (unaligned). A normal may have any length, zero included: such a point
// shapes the working cube and the sample density but adds no normal sample.
//
// Output: vertices in the input's coordinates and triangles indexing them,
// appended to the caller's lists; the triangle indices count from the first
// vertex this call appends. With outward normals the triangles are wound
// counter-clockwise seen from outside.
//
// Not reentrant: the octree's node allocator and index mode are
// process-wide, so two calls must never overlap. Nodes stay allocated until
// the next call starts. Single-threaded (built without OpenMP).

// The depths the octree can run: below 3 its divergence stencils read past
// its dot tables, above 14 the sizes of those tables overflow its int.
constexpr int kFirstPoissonDepth = 3;
constexpr int kLastPoissonDepth = 14;

// The oriented-point buffer of points and normals (equal lengths), each
// coordinate converted to float.
std::vector<char> orientedPointBuffer(const std::vector<Point3d>& points,
                                      const std::vector<Point3d>& normals);

// Parameters of the pipeline; the defaults are the fixed values of
// runPoissonMeshing. PCL's finalisation takes no neighbour-refinement depth,
// so there is none here.
struct PoissonParameters {
    // Depth at which the solver divides the system into blocks.
    int solverDivide = 8;
    // Depth at which the extraction divides its work; 0 undivided.
    int isoDivide = 8;
    // Splatting depth of the samples; 0 means depth - 2, below 1 no weight
    // pass and every sample at full depth.
    int kernelDepth = 0;
    // Target sample density of the adaptive splatting.
    float samplesPerNode = 1.0f;
    // Ratio of the working cube's edge to the largest extent of the points.
    float scaleFactor = 1.25f;
    // Splat every sample at full depth instead of adaptively.
    bool noSampleReset = false;
    // Triangulate polygons of more than three corners about a centre vertex.
    bool addBarycentre = false;
    bool noTreeClipping = false;
    // A normal's length weighs its point; normals are not normalised.
    bool confidence = false;
    // Emit polygons; collectMesh keeps only the three-cornered ones.
    bool polygonMesh = false;
};

// poissonFromPoints with the fixed parameters; returns 0 whatever happened.
int runPoissonMeshing(std::vector<Point3f>& vertices, std::vector<TriangleIndex>& triangles,
                      const std::vector<char>& buffer, int depth);

// The pipeline: octree from the buffer, clipping, finalisation, boundary
// refinement, Laplacian constraints, solver, iso-value and marching-cubes
// extraction, then the mesh mapped back into input coordinates. Returns 1.
// A kernel depth above `depth` prints "KernelDepth can't be greater than
// Depth: %d <= %d" on standard error and leaves the lists untouched. A buffer
// without points, or whose points have zero or non-finite extent, gives an
// empty mesh (the working cube would have no size). A depth outside
// kFirstPoissonDepth .. kLastPoissonDepth, or a buffer whose length does not
// match its count, throws a text naming poissonFromPoints.
int poissonFromPoints(std::vector<Point3f>& vertices, std::vector<TriangleIndex>& triangles,
                      const std::vector<char>& buffer, int depth,
                      const PoissonParameters& parameters);
