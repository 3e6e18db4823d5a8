#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class ReconRandom;
class reconData;
class pointCloudResult;

// The dominant plane of a point cloud from the orientations of random
// triangles of its points (conventions of camRecord.h).
//
// A triangle's normal N = (a - b) x (b - c) is taken when 0.001 < float
// sqrt(|N|) < 20, turned so that its largest component (ties to x, then y)
// is positive and binned by the two ratios of the other components to it,
// bin floor((r + 1) 32) (63 for r = 1), in the 64 x 64 histogram of that
// axis: rows the first ratio (Ny or Nx), columns the second (Nz or Ny). The
// peak bin's lower edges give the normal, so it is quantised to 1/32 of each
// ratio.

// The sampling of a point list: its working copy in random order and the
// three histograms (index 0 for a dominant x, 1 for y, 2 for z).
struct OrientationSample {
    std::vector<Point3d> working;
    Matrix<float> histograms[3];
    int accepted = 0;
    int drawn = 0;
};

// Fewest points and accepted triangles for a plane.
constexpr int kFewestPlanePoints = 100;
constexpr int kFewestPlaneTriangles = 20;

// The working copy from n swaps of the index list at random.below(n) twice,
// then triangles of three random.below(n) draws of it until 65536 are
// accepted or 1000000 drawn. points must not be empty.
OrientationSample sampleOrientations(ReconRandom& random, const std::vector<Point3d>& points);

// The unit normal of the peak: the histogram whose maximum is strictly
// largest (H_z before H_y, else H_x), its first largest bin scanning
// column by column, rows within a column; (1, a, b), (a, 1, b) or (a, b, 1)
// with a = (row - 32) / 32, b = (column - 32) / 32, normalised.
Point3d peakNormal(const OrientationSample& sample);

// The frame of the dominant plane of `points`, applied to state and result
// (changeCommonFrame): the points' centroid Cp becomes the origin, the
// normal N (turned so that Cc . N >= 0, Cc the cameras' centroid) the third
// axis, the direction from Cp toward Cc within the plane the first axis, and
// |Cc - Cp| / 20 the unit. Returns N; (0, 0, 0) with nothing changed for
// fewer than 100 points or 20 accepted triangles. A singular frame (Cc along
// the normal from Cp, or Cc = Cp) inverts to the identity: nothing moves.
// cameras must not be empty. Draws from state.random.
Point3d alignToDominantPlane(reconData& state, pointCloudResult& result,
                             const std::vector<Point3d>& points,
                             const std::vector<Point3d>& cameras);
