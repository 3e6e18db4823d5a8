/*
 * Builds a camera's pixel projection from the slice's field of view and the camera's own height,
 * centre, aspect and pose.
 */
#include "slice_projection.h"

#include <cmath>

#include "matrix_algebra.h"
#include "pose_matrices.h"
#include "sliceData.h"

Matrix<double> sliceIntrinsics(const sliceData& slice, const camRecord& camera) {
    // The factor is pi / 360, degrees to half an angle in radians: fov 90 and height 1000 give f =
    // -500.
    const double t = std::tan(slice.fov * 0.008726646259971648);
    const double f = -(camera.height * 0.5) * (1.0 / t);
    Matrix<double> A(3, 3);
    A.at(0, 0) = f;
    A.at(0, 2) = camera.cx;
    A.at(1, 1) = f / camera.aspect;
    A.at(1, 2) = camera.cy;
    A.at(2, 2) = 1.0;
    return A;
}

Matrix<double> sliceProjection(const sliceData& slice, const camRecord& camera) {
    return multiply(rotationToPose(sliceIntrinsics(slice, camera)), camera.pose);
}
