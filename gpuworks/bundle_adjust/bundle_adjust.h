#pragma once

#include "bundle_records.h"

class reconData;

// The bundle adjustment of the slice being refined (state.current),
// conventions of camRecord.h. Runs on the step's thread between the
// stages' parallel regions.
//
// With params "recon.initSeg.enableBtest" (Int, required: "[%s] not found")
// 0, or more than 15 cameras in the slice, it returns at once and prints
// nothing. Otherwise, timed as "CurrentNLM":
// - cameras: f = 0.5 h / tan(fov / 2) of the slice angle, and the pose with
//   its third row negated (R, t), as BundleCamera records;
// - points: the leading N = trunc(float(GlobRes size) x inlier share) of
//   GlobRes, each with one projection per camera that sees its track (a
//   not-seen marker, x <= -2000, or an image outside the track gives none),
//   lens-corrected while correction is on, less the camera's principal point;
// - prints "<C> cameras; <N> points; <M> projections", solves, and after at
//   least one accepted step prints "A=" with each camera's field of view
//   (atan(H / 2f) in degrees, width 12) and "stdN:<r> BOK:<steps>", r the
//   relative spread of the focal lengths;
// - while correction is off and adjustmentAccepted holds, prints the
//   "set DF_ANGLE" line and writes back: every camera's pose [F3 R | -F3 R c]
//   with c = -(R^T t) as its centre, one field of view phi = atan(H / 2m)
//   (m the mean focal length) for every camera and the slice, the N points
//   into GlobRes and superMedB as GlobRes.
// A solver failure propagates after the timer line; the slice is unchanged.
void bundleAdjustSlice(reconData& state, const BundleSolver& solver);

// bundleAdjustSlice with Ceres (ceres_bundle_solver.h).
void bundleAdjustWithCeres(reconData& state);

// Makes bundleAdjustWithCeres the adjuster that iterate calls
// (bundle_adjust_hook.h). Call on the step's thread while no iteration runs.
void installBundleAdjustment();

// The acceptance rule of an adjustment: mean squared error below 5.5 pixels
// squared, |mean of f^2 radial| below 1, the common field of view strictly
// between 12 and 80 degrees and the relative focal spread below 0.07.
bool adjustmentAccepted(float meanSquaredError, float radialTerm, float fovDegrees,
                        float relativeSpread);
