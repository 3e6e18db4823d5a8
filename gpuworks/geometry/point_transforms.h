#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Matrices of doubles applied to single points and to point lists.
//
// Points are column vectors on the right. The single-point forms read the
// matrix at fixed positions of its row-major block and allocate nothing; the
// matrix must have exactly the stated column count and at least the stated
// rows, else a text naming the function is thrown. List forms return a new
// list of the input's length and order. No state; any thread.

// M p with M packed 3 x 3.
Point3d rotatePoint(const Matrix<double>& M, const Point3d& p);
// R p + t from the first three rows of a matrix with four columns; no division.
Point3d transformPoint(const Matrix<double>& M, const Point3d& p);
// The same from the first three rows of a row-major array with four columns.
Point3d transformPoint(const double M[12], const Point3d& p);
// (u, v, w) as transformPoint; (u / w, v / w, 1) when w is non-zero, else
// (u, v, w) unchanged (w zero or NaN).
Point3d projectPoint(const Matrix<double>& P, const Point3d& p);
// Rows 0 to 2 of a 4 x 4 divided by w from row 3 when w is non-zero.
Point3d transformPointProjective(const Matrix<double>& M, const Point3d& p);
// H p (p's own z) times 1 / w: no zero test, w = 0 gives infinities or NaN.
Point3d mapPointHomography(const Matrix<double>& H, const Point3d& p);

// n = (p0 - p1) x (p1 - p2): right-handed, length twice the triangle's area.
void triangleNormal(const Point3d& p0, const Point3d& p1, const Point3d& p2, Point3d& n);
Point3d pointMin(const Point3d& a, const Point3d& b);
Point3d pointMax(const Point3d& a, const Point3d& b);
// v := max(v, lo), then min(v, hi): lo > hi yields hi.
void clampValue(float& v, float lo, float hi);

std::vector<Point3d> rotatePoints(const Matrix<double>& M, const std::vector<Point3d>& a);
// Every entry mapped, unknown markers included, undivided.
std::vector<Point3d> transformPoints(const Matrix<double>& M, const std::vector<Point3d>& a);
// Copy of a with x, y replaced by H (x, y, 1) divided by its third component
// (no zero test); z kept. H must be 3 x 3.
std::vector<Point3d> mapPointsHomography(const Matrix<double>& H, const std::vector<Point3d>& a);
// Point i = column i of rows 0 to 2 (M needs three rows). With the debug
// switch on, writes the column and row counts first; always writes the
// result's length ("res.size()") as a diagnostic line.
std::vector<Point3d> matrixColumnsToPoints(const Matrix<double>& M);
// c = mean of the first n points (all for n < 1; (0, 0, 0) for none). Throws
// when n exceeds the list.
void pointsCentroid(const std::vector<Point3d>& a, int n, Point3d& c);
// Bounds of the points shorter than 1e12 (NaN lengths skipped); lo and hi
// stay at +1e16 and -1e16 when no point counts.
void boundingBox(const std::vector<Point3d>& a, Point3d& lo, Point3d& hi);
