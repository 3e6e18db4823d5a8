#pragma once

#include "vectors.h"

// Edits of a 4 x 4 transform stored column by column (OpenGL order): element
// (r, c) at M[4 c + r], the translation in M[12 .. 14]. Each post-multiplies
// M by an elementary transform, so the newest factor acts first on points.
// Rotations use the axis as given (not normalised): R = c I + s [k]x +
// (1 - c) k k^T. No state; any thread.

// M := M R(axis, angle); angle in radians, rounded to float, cosine and sine
// in single precision.
void rotateColumnMajor(double M[16], double angle, const Point3d& axis);
// M := M R(axis, acos(cosAngle)), with sine sqrt(1 - cosAngle^2).
void rotateColumnMajorCos(double M[16], double cosAngle, const Point3d& axis);
// M := M T(t).
void translateColumnMajor(double M[16], const Point3d& t);

// R(axis; c, s) v, the same rotation applied to one vector.
Point3d rotateAboutAxis(const Point3d& v, double c, double s, const Point3d& axis);
