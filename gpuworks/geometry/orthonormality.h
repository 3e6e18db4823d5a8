#pragma once

#include "Matrix.h"

// Distance of a 3 x 3 M from the rotations: M is rescaled in place to
// determinant +1 (|det|^(-1/3), negated for a negative det), then the result
// is the Frobenius norm of M^-1 - M^T, zero exactly for a rotation. A |det|
// below 1e-15 returns 1e15 with M unchanged. Throws unless M is 3 x 3.
double orthonormalityError(Matrix<double>& M);
