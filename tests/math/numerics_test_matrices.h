#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Seeded matrices and checks shared by the numerics tests (row-major doubles).

inline std::vector<double> random_matrix(int rows, int cols, uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<double> a(static_cast<size_t>(rows) * cols);
    for (double& x : a) x = static_cast<double>(engine()) / 4294967296.0 * 2.0 - 1.0;
    return a;
}

// rows x cols matrix of the given rank (product of random rows x rank and
// rank x cols factors).
inline std::vector<double> random_rank_matrix(int rows, int cols, int rank, uint32_t seed) {
    const std::vector<double> left = random_matrix(rows, rank, seed);
    const std::vector<double> right = random_matrix(rank, cols, seed + 1);
    std::vector<double> a(static_cast<size_t>(rows) * cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < rank; ++k) a[i * cols + j] += left[i * rank + k] * right[k * cols + j];
    return a;
}

// Random n x n matrix made diagonally dominant, so it is well conditioned.
inline std::vector<double> well_conditioned_matrix(int n, uint32_t seed) {
    std::vector<double> a = random_matrix(n, n, seed);
    for (int i = 0; i < n; ++i) a[i * n + i] += (a[i * n + i] >= 0 ? 1.0 : -1.0) * n;
    return a;
}

inline std::vector<double> identity_matrix(int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) a[i * n + i] = 1.0;
    return a;
}

// Largest absolute difference of two equally long arrays.
inline double max_abs_difference(const std::vector<double>& x, const std::vector<double>& y) {
    double worst = 0.0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) worst = std::fmax(worst, std::fabs(x[i] - y[i]));
    return worst;
}

// Plain product of a (m x n) and b (n x p).
inline std::vector<double> multiply(const std::vector<double>& a, const std::vector<double>& b, int m,
                                    int n, int p) {
    std::vector<double> c(static_cast<size_t>(m) * p, 0.0);
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < p; ++j) c[i * p + j] += a[i * n + k] * b[k * p + j];
    return c;
}
