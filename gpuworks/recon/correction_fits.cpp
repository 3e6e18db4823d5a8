/*
 * Fits odd polynomials to radius samples as a homogeneous problem, so that the unknown factors
 * come from one null vector. Each sample becomes a design row, the rows are condensed into a small
 * square matrix S, and the null vector of S is divided by its first entry. One form of the
 * two-term fit sums S directly and so needs no n-row matrix.
 */
#include "correction_fits.h"

#include <iomanip>

#include "ConsoleLine.h"
#include "Matrix.h"
#include "matrix_algebra.h"
#include "recon_trace.h"
#include "svd_solvers.h"

namespace {

// The null vector of S, zeros when the solve throws (after its line).
std::vector<double> guardedNullVector(const Matrix<double>& S) {
    std::vector<double> v(static_cast<size_t>(S.cols), 0.0);
    try {
        solveHomogeneous(S, v);
    } catch (const char* text) {
        traceValue(text, " mess");
    }
    return v;
}

void checkSamples(const std::vector<double>& x, const std::vector<double>& y) {
    if (y.size() < x.size()) throw "fitCorrection: fewer y than x samples";
}

// Row i of the design matrix: (x - y, x^3, x^5, ...), `columns` entries.
void designRow(double x, double y, int columns, double* row) {
    // Moving y across gives (x - y) + k1 x^3 + k2 x^5 = 0, so (1, k1, k2) is orthogonal to the
    // row. For x = 0.5, k1 = 0.1 and k2 = 0, y is 0.5125 and -0.0125 + 0.1 * 0.125 = 0.
    row[0] = x - y;
    double power = x * x * x;
    for (int c = 1; c < columns; ++c) {
        row[c] = power;
        power *= x * x;
    }
}

std::vector<double> fitOddPolynomial(const std::vector<double>& x, const std::vector<double>& y,
                                     int columns) {
    checkSamples(x, y);
    const int n = static_cast<int>(x.size());
    Matrix<double> A(n, columns);
    for (int i = 0; i < n; ++i) designRow(x[i], y[i], columns, A[i]);
    // The transposition works in place, so it needs a copy to leave A for the product.
    Matrix<double> At(A);
    At.transpose();
    return guardedNullVector(multiply(At, A));
}

}  // namespace

void fitCorrection2(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                    double& k2) {
    const std::vector<double> v = fitOddPolynomial(x, y, 3);
    // A null vector is fixed up to a factor; dividing by v[0] scales it to (1, k1, k2) and also
    // cancels its sign.
    k1 = v[1] / v[0];
    k2 = v[2] / v[0];
}

void fitCorrection3(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                    double& k2, double& k3) {
    const std::vector<double> v = fitOddPolynomial(x, y, 4);
    k1 = v[1] / v[0];
    k2 = v[2] / v[0];
    k3 = v[3] / v[0];
}

void fitCorrection2Sum(const std::vector<double>& x, const std::vector<double>& y, double& k1,
                       double& k2) {
    checkSamples(x, y);
    Matrix<double> S(3, 3);
    for (size_t i = 0; i < x.size(); ++i) {
        double row[3];
        designRow(x[i], y[i], 3, row);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) S.at(r, c) += row[r] * row[c];
    }
    const std::vector<double> v = guardedNullVector(S);
    k1 = v[1] / v[0];
    k2 = v[2] / v[0];
}

void testCorrectionFit(int n, double k1, double k2) {
    std::vector<double> x, y;
    for (int i = 0; i < n; ++i) {
        // For n = 4 the samples are 0, 0.25, 0.5 and 0.75; the first gives a row of zeros and adds
        // nothing to the fit.
        const double xi = i * (1.0 / n);
        x.push_back(xi);
        y.push_back(((k2 * xi * xi + k1) * xi * xi + 1) * xi);
    }
    // k1 and k2 are the function's own copies: they shaped the samples above and now receive the
    // estimates, which should come out near the values passed in.
    fitCorrection2(x, y, k1, k2);
    ConsoleLine() << std::setw(15) << k1 << " corr0\n";
    ConsoleLine() << std::setw(15) << k2 << " corr1\n";
}
