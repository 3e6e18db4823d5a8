#pragma once

#include <vector>

// Odd radial correction polynomials y = x + k1 x^3 + k2 x^5 (+ k3 x^7) fitted
// to radius samples (x_i, y_i) by homogeneous least squares: the null vector
// v of S = sum of a^T a over the rows a = (x - y, x^3, x^5 (, x^7)), then
// k_j = v_j / v_0 (no guard on v_0). A text thrown by the null-space solve is
// printed as "<text> mess" and the fit goes on with v as it stood (zeros).
// y must hold at least as many samples as x. Pure but for that line; any
// thread.

// S formed as A^T A of the n x 3 design matrix.
void fitCorrection2(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                    double& k2);
// The same with S summed row by row.
void fitCorrection2Sum(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                       double& k2);
void fitCorrection3(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                    double& k2, double& k3);

// Fits n samples x_i = i / n of y = x (1 + k1 x^2 + k2 x^4) and prints the
// estimates as "<k1> corr0" and "<k2> corr1".
void testCorrectionFit(int n, double k1, double k2);
