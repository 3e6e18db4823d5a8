/*
 * Fits a polynomial to evenly spaced samples by building one matrix row of powers per sample and
 * solving the normal equations, shared by the cubic and quadratic entry points.
 */
#include "sample_fits.h"

#include "matrix_algebra.h"
#include "transform_compose.h"

namespace {

// res = (A^T A)^-1 A^T b with row i of A = (1, t_i, ..., t_i^(terms - 1)).
void fitSamples(const std::vector<float>& samples, int terms, float* out) {
    const int N = static_cast<int>(samples.size());
    Matrix<double> res(terms, 1);
    if (N > 0) {
        Matrix<double> A(N, terms), b(N, 1);
        const double step = 1.0 / N;
        for (int i = 0; i < N; ++i) {
            // Four samples sit at t = 0, 0.25, 0.5 and 0.75; t = 1 is not reached.
            const double t = i * step;
            double power = 1;
            for (int k = 0; k < terms; ++k) {
                A.at(i, k) = power;
                power *= t;
            }
            b.at(i, 0) = samples[i];
        }
        // A^T A can be inverted only if there are at least as many samples as terms.
        Matrix<double> At(A);
        At.transpose();
        res = multiply(multiply(inverse(multiply(At, A)), At), b);
    }
    for (int k = 0; k < terms; ++k) out[k] = static_cast<float>(res.at(k, 0));
    printMatrix("res", res);
}

}  // namespace

void fitCubicSamples(const std::vector<float>& samples, float out[4]) {
    fitSamples(samples, 4, out);
}

void fitQuadraticSamples(const std::vector<float>& samples, float out[3]) {
    fitSamples(samples, 3, out);
}
