/*
 * Scores how far a matrix is from a rotation by scaling out its determinant and comparing its
 * inverse with its transpose.
 */
#include "orthonormality.h"

#include <cmath>

#include "check_argument.h"
#include "matrix_algebra.h"

double orthonormalityError(Matrix<double>& M) {
    checkArgument(M.isValid() && M.rows == 3 && M.cols == 3,
                  "orthonormalityError: matrix is not 3 x 3");
    const double d = determinant(Matrix<double>(M));
    if (std::fabs(d) < 1e-15) return 1e15;
    // Scaling a 3 x 3 matrix by k multiplies its determinant by k^3, hence the cube root: -8 gives
    // the factor 0.5 and a determinant of -1, which the negation turns into +1.
    M *= std::pow(std::fabs(d), -1.0 / 3.0);
    if (d < 0) M *= -1.0;
    const Matrix<double> inv = inverse(Matrix<double>(M));
    Matrix<double> transposed(M);
    transposed.transpose();
    double sum = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double e = inv.at(r, c) - transposed.at(r, c);
            sum += e * e;
        }
    return std::sqrt(sum);
}
