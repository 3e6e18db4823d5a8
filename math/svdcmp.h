#pragma once

#include <vector>

#include "Matrix.h"

// Self-contained Golub-Kahan-Reinsch singular value decomposition with the
// same contract as svdDecompose: A (m x n, any m) is replaced by U, w gets
// the n unsorted singular values (each >= 0), V (resized to n x n) the right
// singular vectors as columns. Each value gets 30 split tests; when the 30th
// fails, throws "no convergence in 30 svdcmp iterations" and A, w and V are
// left partly computed. Elements that are not finite never converge.
void svdcmp(Matrix<double>& A, std::vector<double>& w, Matrix<double>& V);

// sqrt(a^2 + b^2) without overflow or destructive underflow; 0 for (0, 0).
double hypotenuse(double a, double b);
