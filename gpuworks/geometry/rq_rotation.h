#pragma once

#include "Matrix.h"

// The orthogonal factor Q of M = R Q (R upper triangular with R[0][0] and
// R[1][1] non-negative) for the upper-left 3 x 3 block M of P, by three Givens
// rotations. For K R with K upper triangular (positive diagonal) and R a
// rotation it returns R. Throws unless P is at least 3 x 3.
Matrix<double> rqRotationFactor(const Matrix<double>& P);
