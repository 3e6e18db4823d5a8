/*
 * Extracts the rotation from a 3 x 3 block by multiplying it on the right with rotations about x,
 * y and z until it is upper triangular. Sign changes are then moved into those rotations, and the
 * result is the product of their transposes in reverse order. The order x, y, z matters, since
 * each later rotation must leave the zeros already made in place.
 */
#include "rq_rotation.h"

#include <cmath>

#include "check_argument.h"

namespace {

using Mat3 = double[3][3];

// out = a b, each sum taken over k in ascending order.
void product(const Mat3 a, const Mat3 b, Mat3 out) {
    // The result is collected in t first because callers pass the same array as input and output.
    Mat3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[r][k] * b[k][c];
            t[r][c] = s;
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = t[r][c];
}

void transposed(const Mat3 a, Mat3 out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = a[c][r];
}

void transposeInPlace(Mat3 a) {
    Mat3 t;
    transposed(a, t);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = t[r][c];
}

// Cosine and sine that zero the element `target` of M against `pivot`.
void givens(double pivot, double target, double& c, double& s) {
    // The added 1e-16 keeps n at 1e-8 or more, so the divisions are defined when both elements are
    // 0.
    const double n = std::sqrt(pivot * pivot + target * target + 1e-16);
    c = pivot / n;
    s = target / n;
}

void negate(Mat3 m, int r0, int c0, int r1, int c1) {
    m[r0][c0] = -m[r0][c0];
    m[r0][c1] = -m[r0][c1];
    m[r1][c0] = -m[r1][c0];
    m[r1][c1] = -m[r1][c1];
}

}  // namespace

Matrix<double> rqRotationFactor(const Matrix<double>& P) {
    checkAtLeast(P, 3, 3, "rqRotationFactor: matrix smaller than 3 x 3");
    Mat3 M;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] = P.at(r, c);
    double c, s;
    givens(M[2][2], M[2][1], c, s);
    Mat3 Qx = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    product(M, Qx, M);
    // With M[2][2] = 4 and M[2][1] = 3, c = 0.8 and s = 0.6 give 3 * 0.8 - 4 * 0.6 = 0; storing 0
    // removes what rounding leaves.
    M[2][1] = 0;
    givens(M[2][2], M[2][0], c, s);
    Mat3 Qy = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    product(M, Qy, M);
    M[2][0] = 0;
    givens(M[1][1], M[1][0], c, s);
    Mat3 Qz = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    Mat3 R;
    product(M, Qz, R);
    R[1][0] = 0;

    // Each case inserts D D = I, D being diagonal with two entries of -1, between R and the
    // rotations. Moving D past a rotation transposes it, and the rotation where D stops has four
    // elements negated. Q therefore stays a product of rotations with no reflection.
    if (R[0][0] < 0) {
        R[0][0] = -R[0][0];
        if (R[1][1] < 0) {
            R[0][1] = -R[0][1];
            R[1][1] = -R[1][1];
            negate(Qz, 0, 0, 1, 1);
        } else {
            R[0][2] = -R[0][2];
            R[1][2] = -R[1][2];
            R[2][2] = -R[2][2];
            transposeInPlace(Qz);
            negate(Qy, 0, 0, 2, 2);
        }
    } else if (R[1][1] < 0) {
        R[0][1] = -R[0][1];
        R[0][2] = -R[0][2];
        R[1][1] = -R[1][1];
        R[1][2] = -R[1][2];
        R[2][2] = -R[2][2];
        transposeInPlace(Qz);
        transposeInPlace(Qy);
        negate(Qx, 1, 1, 2, 2);
    }
    Mat3 Qxt, Qyt, Qzt, Q;
    transposed(Qx, Qxt);
    transposed(Qy, Qyt);
    transposed(Qz, Qzt);
    product(Qyt, Qxt, Q);
    product(Qzt, Q, Q);
    return Matrix<double>(3, 3, &Q[0][0]);
}
