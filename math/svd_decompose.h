#pragma once

#include <vector>

#include "Matrix.h"

// Singular value decomposition of Matrix<double> through the dense numerics,
// and the orthogonalisations built on it. No state; calls on different
// matrices may run on any threads at once. A matrix with elements but no
// block is refused with a thrown text.

// A (m x n) = U diag(w) V^T. A is replaced by U (m x n), w receives the n
// singular values, V (resized to n x n) the right singular vectors as its
// columns: V itself, not its transpose. The values are not sorted; columns
// of U and V follow their order. A converged value is >= 0; one the
// decomposition gave up on stands as it was left. Works for any m and n,
// also m < n. An m x 0 or 0 x n matrix gives n zeros and the n x n identity.
void svdDecompose(Matrix<double>& A, std::vector<double>& w, Matrix<double>& V);

// Replaces A by U V^T of its decomposition (same shape): for a square A the
// orthonormal matrix nearest to it. An empty A stays unchanged.
void orthogonalize(Matrix<double>& A);

// For a homogeneous transform (at least 4 x 4) whose upper 3 x 3 block is a
// scaled rotation: replaces A by S U V^T with S = diag(s, ..., s, 1 at (3, 3),
// s, ...), s = det(A)^(1 / (rows - 1)). A negative determinant makes s, and so
// every element, NaN. Throws for a matrix smaller than 4 x 4.
void orthogonalizeScaled(Matrix<double>& A);
