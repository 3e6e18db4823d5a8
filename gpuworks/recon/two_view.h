#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class reconData;
class pointCloudResult;
class sliceData;

// Two operations of the core that no run calls (conventions of camRecord.h).

// One point per entry of slice.hashindices from the rays of cameras a and b
// of the slice only, cast from the centres and rotations of the poses Pa and
// Pb with the principal points and scales of slice.cid; the images are those
// of state.current->cid[a] and [b]. A track that either image does not show
// (present observations, lens-corrected while correction is on), and a NaN
// intersection (debug line "ISNAN"), give (0, 0, 0). *outValue := 0.0001.
// a and b must be cameras of both the slice and current.
std::vector<Point3d> triangulateTwoViews(const reconData& state, const sliceData& slice, int a,
                                         const Matrix<double>& Pa, int b, const Matrix<double>& Pb,
                                         double* outValue);

// Turns the common frame (bigPointTable, bigCamTable, the result points and
// every camera matrix P -> P T^-1, T = rotationToPose(R)) so that the
// principal axes of the camera centres of norm below 1000 (ten power steps
// each from (1, 1, 1)) become the coordinate axes, the mean camera on the
// side of positive z (a half turn about x when not). Returns R; the identity
// with nothing changed without such a centre. A camera matrix for which
// P T^-1 and inverse(T inverse(P)) differ by more than 0.01 (a singular P)
// prints the difference under "curr1" and throws, before anything changes.
Matrix<double> alignToCameraAxes(reconData& state, pointCloudResult& result);
