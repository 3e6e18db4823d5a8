#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Rigid and affine maps of one triangle onto another, and the third ray of
// a prescribed angle pair. No state; any thread.

// length * x, x the unit vector with x . unit(dir1) = cos1 and
// x . unit(dir2) = cos2 (note the order: cos2 first), on the side of
// dir1 x dir2 chosen by `handed`; cos12 is the cosine between dir1 and dir2.
// Its height above the plane is sqrt(1 - cos1^2 - cos2^2 - cos12^2 +
// 2 cos1 cos2 cos12) in single precision.
Point3d thirdRayPoint(const Point3d& dir1, const Point3d& dir2, double cos2, double cos1,
                      double cos12, bool handed, double length);

// Column-major rigid M (see column_major_transform.h) with M Q_i close to
// P_i: turns Q's normal onto P's and then Q1's centroid offset onto P1's,
// about the centroids. Accepted when every |M Q_i - P_i| <= 0.3; otherwise
// retried once with Q slightly turned and shifted, whose M is kept either way.
void alignTrianglesColumnMajor(double M[16], const Point3d& P1, const Point3d& P2,
                               const Point3d& P3, const Point3d& Q1, const Point3d& Q2,
                               const Point3d& Q3);

// The four points of a triangle's affine frame: its vertices and the point
// p1 + (p3 - p1) x (p2 - p1) off its plane, written into frame.
void triangleFrame(const Point3d& p1, const Point3d& p2, const Point3d& p3, Point3d frame[4]);

// M (4 x 4) = fitAffine3D of (Q1, Q2, Q3, Q4) onto (P1, P2, P3, P4), the
// fourth points p1 + (p3 - p1) x (p2 - p1) off each plane: exact for two
// non-degenerate triangles.
void alignTrianglesAffine(Matrix<double>& M, const Point3d& P1, const Point3d& P2,
                          const Point3d& P3, const Point3d& Q1, const Point3d& Q2,
                          const Point3d& Q3);
