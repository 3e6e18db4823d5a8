#pragma once

#include "Matrix.h"

// The orthonormal matrix nearest to a square M. Pure; any thread.

// U V^T of M's singular value decomposition.
Matrix<double> nearestRotationSvd(Matrix<double> M);

// Eight Newton steps M := (M + M^-T) / 2 towards the orthogonal polar
// factor; a step whose inverse comes back empty reuses the previous M^-T
// (none before the first), and a singular 3 x 3 (whose inverse is the
// identity) steps to (M + I) / 2. M must be square.
Matrix<double> nearestRotationIterative(Matrix<double> M);
