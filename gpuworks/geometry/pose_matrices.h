#pragma once

#include "Matrix.h"
#include "vectors.h"

// Pose matrices and in-place rotation builders on Matrix<double>.
//
// Points are column vectors on the right (p' = M p); a pose [R | -R C; 0 0 0 1]
// maps world into camera coordinates, C being the camera centre. Builders
// post-multiply (m := m * T). Angles are degrees in single precision,
// converted as double(angle * float(1/180)) * pi. Results are new matrices;
// arguments are not changed unless said. A matrix smaller than stated throws a
// text naming the function. No state; any thread.

// Inverse through the matrix inverse of the templates: the identity for a
// 2 x 2 or 3 x 3 with |det| < 1e-16 and for a 4 x 4 with det exactly 0.
// Throws unless M is square.
Matrix<double> invertedMatrix(const Matrix<double>& M);

// 4 x 4 identity holding M's upper-left 3 x 3 (M at least 3 x 3).
Matrix<double> rotationToPose(const Matrix<double>& M);

// P's upper-left 3 x 3 (P at least 3 x 3).
Matrix<double> poseRotation(const Matrix<double>& P);

// [R | -R C; 0 0 0 1] of a 3 x 3 R (three columns, three or more rows).
Matrix<double> makePose(const Matrix<double>& R, const Point3d& C);

// Returns P's upper-left 3 x 3; C receives the last column of P's inverse
// divided by its (3, 3) element. makePose(splitPose(P, C), C) gives P back
// for any P = [A | t; 0 0 0 1] with an invertible A. A P with det exactly 0
// gives C = (0, 0, 0). P must be 4 x 4 (four columns, four or more rows).
Matrix<double> splitPose(const Matrix<double>& P, Point3d& C);

// Rows 0 to 2, columns 0 to 3 of P (at least 3 x 4).
Matrix<double> poseRows3x4(const Matrix<double>& P);

// 3 x 3 identity holding M's upper-left 2 x 2 (M at least 2 x 2).
Matrix<double> linear2DToHomogeneous(const Matrix<double>& M);

// Determinant of a square M.
double matrixDeterminant(const Matrix<double>& M);

// m := m * R, R the right-handed rotation by angle degrees about the axis
// (ax, ay, az), normalised in single precision. m needs three columns, else
// the product's size error is thrown and m stays. A zero axis gives NaN.
void axisAngleRotation(Matrix<double>& m, float angle, float ax, float ay, float az);
// As axisAngleRotation with R in the upper-left block of a 4 x 4 identity.
void axisAngleRotation4(Matrix<double>& m, float angle, float ax, float ay, float az);
// m := m * T, T the 4 x 4 translation by (tx, ty, tz).
void translate3DFloat(Matrix<double>& m, float tx, float ty, float tz);
