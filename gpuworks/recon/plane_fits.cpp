/*
 * Fits planes exactly through three points, and robustly to a longer list by random triples.
 * fitPlaneRansac shuffles an index list, uses its first m entries both as the pool for triples and
 * as the scoring set, and gets a candidate plane for each triple from planeThroughPoints. The
 * number and order of the draws decide the outcome, so changing either changes the result for the
 * same generator state.
 */
#include "plane_fits.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "recon_random.h"
#include "recon_trace.h"

namespace {

Matrix<double> rowsOf(const Point3d& p0, const Point3d& p1, const Point3d& p2) {
    const double values[9] = {p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z};
    return Matrix<double>(3, 3, values);
}

}  // namespace

bool planeThroughPoints(const Point3d& p0, const Point3d& p1, const Point3d& p2, double& a,
                        double& b, double& c, double& d, double& s) {
    const Matrix<double> M = rowsOf(p0, p1, p2);
    const double D = determinant(M);
    if (std::fabs(D) < 1e-12) return false;
    double cramer[3];
    // Solves M (a, b, c) = (-1, -1, -1): the ones go in as the right-hand side and the sign
    // follows below. The points (1, 0, 2), (0, 1, 2), (0, 0, 2) give D = 2 and c = -0.5, hence s =
    // 2.
    for (int column = 0; column < 3; ++column) {
        Matrix<double> replaced(M);
        for (int r = 0; r < 3; ++r) replaced.at(r, column) = 1.0;
        cramer[column] = determinant(replaced);
    }
    a = -cramer[0] / D;
    b = -cramer[1] / D;
    c = -cramer[2] / D;
    d = 1.0;
    s = 1.0 / std::sqrt(a * a + b * b + c * c);
    return true;
}

double fitPlaneRansac(const std::vector<Point3d>& points, double plane[5], double t,
                      ReconRandom& random) {
    const int n = static_cast<int>(points.size());
    // For example 16000 points give m = 1000, 1000 points give 400 and 100 points give 100.
    const int m = std::min(std::max(400, n / 16), n);
    float best = static_cast<float>(2.0 * n * t);
    double answer[4] = {0.0, 0.0, 0.0, 0.0};
    if (n >= 3) {
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        for (int i = 0; i < n; ++i) {
            const int u = random.below(n);
            const int v = random.below(n);
            std::swap(order[u], order[v]);
        }
        for (int draw = 0; draw < 1024; ++draw) {
            const Point3d& p0 = points[order[random.below(m)]];
            const Point3d& p1 = points[order[random.below(m)]];
            const Point3d& p2 = points[order[random.below(m)]];
            double a, b, c, d, s;
            // A rejected triple still uses up one of the 1024 rounds.
            if (!planeThroughPoints(p0, p1, p2, a, b, c, d, s)) continue;
            double sum = 0.0;
            // A sum cut short here already exceeds best, so it cannot pass the test after the
            // loop.
            for (int k = 0; k < m && sum <= best; ++k) {
                const Point3d& q = points[order[k]];
                const float e = static_cast<float>(std::fabs(a * q.x + b * q.y + c * q.z + 1) * s);
                sum += std::min(static_cast<double>(e), t);
            }
            if (sum < best) {
                best = static_cast<float>(sum);
                answer[0] = a;
                answer[1] = b;
                answer[2] = c;
                answer[3] = s;
            }
        }
    }
    plane[0] = answer[0];
    plane[1] = answer[1];
    plane[2] = answer[2];
    plane[3] = 1.0;
    plane[4] = answer[3];
    const float mean = best / static_cast<float>(m);
    traceValue(mean, " meanDist");
    return mean;
}
