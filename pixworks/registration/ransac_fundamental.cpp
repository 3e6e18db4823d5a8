/*
 * Searches for the fundamental matrix that best relates two paired point lists by trying matrices
 * estimated from random samples. One random subset of the pairs is fixed first; each candidate is
 * fitted to pairs drawn from it and scored by its mean truncated line distance over that whole
 * subset. The lowest mean wins, and ransacFundamental prints it with the epipoles and determinant.
 * The draws are taken in a fixed order, so a repeatable source repeats the search.
 */
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <numeric>

#include "ConsoleLine.h"
#include "fundamental_matrix.h"
#include "matrix_algebra.h"
#include "transform_compose.h"

namespace {

constexpr int kCandidates = 100;
constexpr int kSamplePairs = 32;

Matrix<float> toFloat(const Matrix<double>& m) {
    Matrix<float> f(m.rows, m.cols);
    for (int i = 0; i < m.getSize(); ++i) f.data[i] = static_cast<float>(m.data[i]);
    return f;
}

// Sum over the test pairs of the distance of the second point from the
// first point's epipolar line, truncated at RDIST; `within` counts the pairs
// closer than RDIST.
float truncatedDistanceSum(const Matrix<float>& F, const std::vector<Point2f>& sub1, const std::vector<Point2f>& sub2,
                           float RDIST, int& within) {
    const float* f = F.data;
    float sum = 0.0f;
    within = 0;
    for (size_t k = 0; k < sub1.size(); ++k) {
        const float x1 = sub1[k].x, y1 = sub1[k].y;
        const float l0 = f[0] * x1 + f[1] * y1 + f[2];
        const float l1 = f[3] * x1 + f[4] * y1 + f[5];
        const float l2 = f[6] * x1 + f[7] * y1 + f[8];
        const float normal = l0 * l0 + l1 * l1;
        if (!(normal != 0.0f)) continue;  // zero or NaN: no line
        const float offset = l0 * sub2[k].x + l1 * sub2[k].y + l2;
        // Dividing the squared offset by the squared normal length needs only one root: offset 10
        // and normal (3, 4) give sqrt(100 / 25) = 2.
        const float d = std::sqrt(offset * offset / normal);
        if (d < RDIST) {
            sum += d;
            ++within;
        } else {
            // A NaN distance fails the comparison above and lands here too, costing the full
            // RDIST.
            sum += RDIST;
        }
    }
    return sum;
}

}  // namespace

// All pairs up to 400, then 400 until a quarter exceeds it: 300 gives 300, 1000 gives 400, 4000
// gives 1000.
int fundamentalTestSize(int n) { return std::min(n, std::max(400, n / 4)); }

FundamentalSearch searchFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, float RDIST,
                                    const DrawSource& draw) {
    const int n = static_cast<int>(p1.size());
    if (n == 0) throw "searchFundamental: no pairs to draw from";
    requireSecondListCovers(p1, p2, "ransacFundamental");
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    // Shuffles by n random swaps of two draws each; a draw must not be negative, because % keeps
    // the sign and would index before the array.
    for (int i = 0; i < n; ++i) {
        const int a = draw() % n;
        const int b = draw() % n;
        std::swap(idx[a], idx[b]);
    }
    FundamentalSearch best;
    best.maxTestSize = fundamentalTestSize(n);
    std::vector<Point2f> sub1(best.maxTestSize), sub2(best.maxTestSize);
    for (int k = 0; k < best.maxTestSize; ++k) {
        sub1[k] = p1[idx[k]];
        sub2[k] = p2[idx[k]];
    }
    // Starts above any reachable mean when RDIST is positive: 1000 pairs and RDIST 3 give 6000,
    // while a mean is at most 3.
    best.minError = static_cast<float>(2 * n) * RDIST;
    best.c33min.resize(3, 3);
    std::vector<Point2f> sample1(kSamplePairs), sample2(kSamplePairs);
    for (int candidate = 0; candidate < kCandidates; ++candidate) {
        for (int k = 0; k < kSamplePairs; ++k) {
            // Drawn with replacement, so a pair may occur twice in one sample.
            const int j = draw() % best.maxTestSize;
            sample1[k] = sub1[j];
            sample2[k] = sub2[j];
        }
        Matrix<double> F;
        estimateFundamental(sample1, sample2, F);
        Matrix<float> Ff = toFloat(F);
        int within = 0;
        const float mean = truncatedDistanceSum(Ff, sub1, sub2, RDIST, within) / static_cast<float>(best.maxTestSize);
        if (mean < best.minError) {
            best.minError = mean;
            best.cntOkOpt = within;
            best.c33min = Ff;
        }
    }
    return best;
}

void ransacFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, float RDIST,
                       const DrawSource& draw) {
    // Returns before the search, which throws on an empty list.
    if (p1.empty()) return;
    const FundamentalSearch best = searchFundamental(p1, p2, RDIST, draw);
    {
        ConsoleLine line;
        line << std::setw(15) << best.minError << " minError\n"
             << std::setw(15) << RDIST << " RDIST\n"
             << std::setw(15) << static_cast<float>(best.cntOkOpt) / best.maxTestSize
             << " float(cntOkOpt)/maxTestSize\n";
    }
    printMatrix("c33min", best.c33min);
    Point2f e0, e1;
    computeEpipoles(best.c33min, e0, e1);
    ConsoleLine line;
    line << "e0 " << std::setw(6) << e0.x << "," << std::setw(6) << e0.y << "\n"
         << "e1 " << std::setw(6) << e1.x << "," << std::setw(6) << e1.y << "\n"
         << std::setw(15) << determinant(best.c33min) << " m_det(c33min)\n";
}
