#pragma once

#include <vector>

#include "bundle_records.h"

// The bundle adjustment on Ceres Solver (the only file that includes it):
// one residual per projection, f (q.x / q.z, q.y / q.z) - measurement with
// q = R X + t (bundle_records.h), each rotation as an angle-axis vector (a
// mirrored record keeps its mirrored third row outside the rotation; a
// record that is not orthonormal starts from its nearest rotation, and that
// is what comes back), radial distortion fixed at 0. Levenberg-Marquardt
// with a dense Schur solver, points eliminated first, on the calling thread
// alone (Ceres starts no thread); silent unless settings.verbosity is set.
// The iterations stop at settings.maxIterations or once the mean squared
// error falls below settings.mseThreshold.
//
// Result: the accepted steps (0 when none, when there is no projection or
// when the start cannot be evaluated) and 2 x final cost / projections; the
// records are written back only after at least one accepted step. Throws a
// projection index outside the lists (nothing changed). Any thread; one
// call works on its own lists.
BundleResult solveBundleWithCeres(std::vector<BundleCamera>& cameras,
                                  std::vector<BundlePoint>& points,
                                  const BundleProjections& projections,
                                  const BundleSettings& settings);
