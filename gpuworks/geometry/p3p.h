#pragma once

#include "vectors.h"

// Perspective-three-point: camera centres from three world points and the
// cosines of the angles between the viewing rays to them, measured at the
// centre. cosA pairs the rays to P2 and P3, cosB those to P1 and P3, cosG
// those to P1 and P2. `handed` is b3 . (b1 x b2) >= 0 for the unit viewing
// directions b1, b2, b3. Nothing is reported: degenerate input gives fewer
// centres or non-finite coordinates. No state; any thread.

// Writes up to four centres into out in the order of the quartic's real
// roots (Grunert's u = s2 / s1), each carried from the canonical camera frame
// onto the world by a four-point affine fit; roots with a negative or NaN
// distance are skipped. Returns the number written.
int solveP3P(Point3d out[4], const Point3d& P1, const Point3d& P2, const Point3d& P3, double cosA,
             double cosB, double cosG, bool handed);

// Distance triples (s1, s2, s3) into out[3k .. 3k+2], one per real root of the
// quartic, unfiltered; a, b, c are the side lengths opposite P1, P2, P3.
// Returns the number of real roots.
int p3pDistances(double out[12], double a, double b, double c, double cosA, double cosB,
                 double cosG);

// 2abc - b^2 - a^2 + 1 - c^2: the Gram determinant of three unit vectors with
// pairwise cosines a, b, c.
double cosineDeterminant(double a, double b, double c);
