/*
 * Each function works on its own copy of M: one hands it to orthogonalize, the other repeatedly
 * averages it with its inverse transpose.
 */
#include "nearest_rotation.h"

#include "pose_matrices.h"
#include "svd_decompose.h"

Matrix<double> nearestRotationSvd(Matrix<double> M) {
    orthogonalize(M);
    return M;
}

Matrix<double> nearestRotationIterative(Matrix<double> M) {
    Matrix<double> X;
    // A diagonal entry of 2 becomes 1.25, then 1.025.
    for (int step = 0; step < 8; ++step) {
        Matrix<double> inverse = invertedMatrix(M);
        if (inverse.isValid()) {
            inverse.transpose();
            X = inverse;
        }
        if (M.isValid() && X.isValid() && M.getSize() == X.getSize() && M.getSize() > 0) M += X;
        M *= 0.5;
    }
    return M;
}
