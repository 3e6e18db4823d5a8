/*
 * Builds, splits and inverts pose matrices and multiplies rotations onto existing ones. The pose
 * routines check the shape, then copy a block into an identity or empty matrix with upperLeftInto.
 * makePose and splitPose are counterparts: one turns a camera centre into the translation column,
 * the other recovers it from the inverse. Both axis-angle builders take their elements from
 * axisAngleElements and finish in postMultiply.
 */
#include "pose_matrices.h"

#include <cmath>

#include "check_argument.h"
#include "matrix_algebra.h"
#include "transform_compose.h"

namespace {

// The nine elements of the rotation by angle degrees about (ax, ay, az), with
// the axis and the products of two axis components in single precision.
void axisAngleElements(float angle, float ax, float ay, float az, double R[9]) {
    const float s2 = ax * ax + ay * ay + az * az;
    const float len = static_cast<float>(std::sqrt(static_cast<double>(s2)));
    const float k = 1.0f / len;
    const float nx = ax * k, ny = ay * k, nz = az * k;
    const float degreeToHalfTurn = 1.0f / 180.0f;
    const double theta = static_cast<double>(angle * degreeToHalfTurn) * 3.141592653589793;
    const double c = std::cos(theta), s = std::sin(theta), t = 1.0 - c;
    const double xx = nx * nx, yy = ny * ny, zz = nz * nz;
    const double xy = nx * ny, xz = nx * nz, yz = ny * nz;
    // This is c I + t n n^T + s [n]x, with the sine terms antisymmetric. For 90 degrees about z, c
    // is about 0 and s is 1, so R[1] = -1 and R[3] = 1, which turns x into y.
    R[0] = xx * t + c;
    R[1] = xy * t - nz * s;
    R[2] = xz * t + ny * s;
    R[3] = xy * t + nz * s;
    R[4] = yy * t + c;
    R[5] = yz * t - nx * s;
    R[6] = xz * t - ny * s;
    R[7] = yz * t + nx * s;
    R[8] = zz * t + c;
}

// m := m * factor; m stays when the product throws or is empty.
void postMultiply(Matrix<double>& m, const Matrix<double>& factor) {
    const Matrix<double> product = multiply(Matrix<double>(m), Matrix<double>(factor));
    m = product;
}

// target is taken by value, so the caller's matrix is not touched, and its elements outside the n
// x n block survive. Both matrices must be at least n x n, which the callers ensure.
Matrix<double> upperLeftInto(Matrix<double> target, const Matrix<double>& source, int n) {
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) target.at(r, c) = source.at(r, c);
    return target;
}

}  // namespace

Matrix<double> invertedMatrix(const Matrix<double>& M) {
    checkArgument(M.rows == M.cols, "invertedMatrix: matrix is not square");
    return inverse(Matrix<double>(M));
}

Matrix<double> rotationToPose(const Matrix<double>& M) {
    checkAtLeast(M, 3, 3, "rotationToPose: matrix smaller than 3 x 3");
    return upperLeftInto(identityMatrix(4), M, 3);
}

Matrix<double> poseRotation(const Matrix<double>& P) {
    checkAtLeast(P, 3, 3, "poseRotation: matrix smaller than 3 x 3");
    return upperLeftInto(Matrix<double>(3, 3), P, 3);
}

Matrix<double> makePose(const Matrix<double>& R, const Point3d& C) {
    checkPacked(R, 3, 3, "makePose: rotation is not 3 x 3");
    Matrix<double> P = upperLeftInto(identityMatrix(4), R, 3);
    const double* r = R.data;
    // The translation is -R C, so that the pose sends C to the origin: with R the identity and C =
    // (1, 2, 3) the last column is (-1, -2, -3).
    for (int i = 0; i < 3; ++i)
        P.at(i, 3) = -(r[3 * i] * C.x + r[3 * i + 1] * C.y + r[3 * i + 2] * C.z);
    return P;
}

Matrix<double> splitPose(const Matrix<double>& P, Point3d& C) {
    checkPacked(P, 4, 4, "splitPose: pose is not 4 x 4");
    Matrix<double> inv = inverse(Matrix<double>(P));
    // Scaling P by k scales its inverse by 1 / k, so dividing by element (3, 3) makes C
    // independent of the scale. The returned block is copied from P itself and keeps the scale.
    inv *= 1.0 / inv.at(3, 3);
    C = Point3d{inv.at(0, 3), inv.at(1, 3), inv.at(2, 3)};
    return upperLeftInto(identityMatrix(3), P, 3);
}

Matrix<double> poseRows3x4(const Matrix<double>& P) {
    checkAtLeast(P, 3, 4, "poseRows3x4: matrix smaller than 3 x 4");
    // Row 3 is dropped without dividing by it, so the result describes the same mapping only if
    // that row was (0, 0, 0, 1).
    Matrix<double> out(3, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.at(r, c) = P.at(r, c);
    return out;
}

Matrix<double> linear2DToHomogeneous(const Matrix<double>& M) {
    checkAtLeast(M, 2, 2, "linear2DToHomogeneous: matrix smaller than 2 x 2");
    // The added row and column come from the identity, so the map has no translation and leaves
    // the third coordinate as it is.
    return upperLeftInto(identityMatrix(3), M, 2);
}

double matrixDeterminant(const Matrix<double>& M) {
    checkArgument(M.rows == M.cols, "matrixDeterminant: matrix is not square");
    return determinant(Matrix<double>(M));
}

void axisAngleRotation(Matrix<double>& m, float angle, float ax, float ay, float az) {
    double R[9];
    axisAngleElements(angle, ax, ay, az, R);
    postMultiply(m, Matrix<double>(3, 3, R));
}

void axisAngleRotation4(Matrix<double>& m, float angle, float ax, float ay, float az) {
    double R[9];
    axisAngleElements(angle, ax, ay, az, R);
    Matrix<double> R4 = identityMatrix(4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R4.at(r, c) = R[3 * r + c];
    postMultiply(m, R4);
}

void translate3DFloat(Matrix<double>& m, float tx, float ty, float tz) {
    translate3D(m, tx, ty, tz);
}
