#pragma once

#include "Matrix.h"
#include "pointCloudResult.h"
#include "vectors.h"

// The shared camera and lens model of a run (conventions of camRecord.h).
//
// The radial polynomial moves an image point about the principal point by
// the factor g = 1 + c0 r^2 + c1 r^4 + c2 r^6 of its normalised radius r
// (pixels times the inverse correction scale). The stages apply it with the
// forward coefficients K to observations before they cast rays; correctPoint
// applies the inverse coefficients C, fitted so that C undoes K.
//
// applyLensCorrection, distortPoint and correctPoint read the model through
// cloudResults (recon_context.h), which must exist; they may run on any
// number of threads while the model is not written. correctPoint's refit of
// C happens once, under the record's lock, from whichever thread first finds
// the recompute flag set.

// (dx S g + cx, dy S g + cy): dx = (x - cx) s and dy in single precision
// (s, S the inverse and the correction scale as floats), r2 = dx^2 + dy^2 in
// single precision, g = float(((c2 r2 + c1) r2 + c0) r2 + 1) in double.
Point2f applyLensCorrection(double c0, double c1, double c2, Point2f p);
Point2f applyLensCorrection(const LensCoefficients& k, Point2f p);

// p unchanged while correction is off; else the polynomial with K0, K1, K2.
Point2f distortPoint(Point2f p);

// p unchanged while correction is off; else the polynomial with C0 .. C2,
// refitted first (inverseCalibration) when the recompute flag is set.
Point2f correctPoint(Point2f p);

// Fits C0 .. C2 of the model from K0 and K1 when its recompute flag is set
// (else does nothing): the homogeneous least-squares fit over the radii
// i s, i = 0 .. NUM - 1, NUM = int(half diagonal of the centre), then the
// round-trip check. Prints its check values (whatever the debug setting),
// stores C and clears the flag. All |K| below 1e-16 give C = 0. The caller
// serialises it against every other use of the model.
void inverseCalibration(pointCloudResult& model);

// Pixel scales 2 tan(DF_ANGLE / 2) / H (and aspect times that), the
// correction scale 0.15 sqrt(W^2 + H^2) (squares summed in 32-bit ints) and
// its inverse.
void updateIntrinsics(pointCloudResult& model);

// [[f, 0, cx], [0, f / aspect, cy], [0, 0, 1]] with the negative focal
// length f = -(H / 2) / tan(DF_ANGLE / 2): the camera looks along -z.
Matrix<double> intrinsicMatrix(const pointCloudResult& model);
