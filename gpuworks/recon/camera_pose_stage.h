#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class sliceData;

// Stages B and A: re-estimates every camera's pose from the usable points of
// superMedB and their present observations (lens-corrected while correction
// is on); conventions of camRecord.h. Each camera first gets the slice's
// aspect and field of view (setCameraFov). With `flag` false its centre is
// found anew (robustCameraCenterP3P) and its rotation fitted from there; with
// `flag` true the centre stays and the determinants d of the fitted
// rotations with 1/1.005 < d < 1.005 sum float(ln(float d)). The rotation is
// orthonormalised unless `flag`, correction and "bShift" 1 (its default) are
// all set; pose := [R | -R C], poseFitted := 1. After the region, unless the
// passes have finished, the field of view moves by float(20 sum / count),
// limited to +-float(0.01) (flag false never moves it). The cameras run in
// the four blocks of pointRef->blocks; an exception in a block is rethrown
// after the region.
void refineCameraPoses(sliceData& slice, bool flag);

// The field-of-view step from the sum of the log-determinants over `count`
// cameras (count non-zero): float(sum 20 / count), limited to +-float(0.01).
float poseAngleStep(double logSum, double count);

// The rotation of camera c fitted with centre C: fitLinear3D from the unit
// directions X - C of the usable points[j] (track hashindices[j]) seen by the
// camera onto their unit bearings ((x - cx) sx, (y - cy) sy, -1) / r, in
// single precision. points must not be longer than hashindices.
void fitCameraRotation(const sliceData& slice, const std::vector<Point3d>& points, int c,
                       const Point3d& C, Matrix<double>& R);
