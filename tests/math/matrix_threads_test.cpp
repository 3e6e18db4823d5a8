/*
 * Runs the same matrix work on several threads at once, then repeats it on the main thread and
 * demands identical results. Hidden shared state in the matrix routines, such as a common scratch
 * buffer, could show up as a large error or as a difference between the two runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "transform_compose.h"

namespace {

// One thread's work on its own matrices: compose, invert, multiply back,
// transpose twice and smooth; returns the largest deviation from identity.
double worker_round_trip(int seed, int rounds) {
    double worst = 0;
    for (int i = 0; i < rounds; ++i) {
        Matrix<double> m = identityMatrix(4);
        rotate3D(m, 0.1 * (seed + i), 1.0, 2.0, 3.0);
        translate3D(m, seed, i, 1.0);
        scale3D(m, 2.0, 1.0, 0.5);
        Matrix<double> p = multiply(m, inverse(m));
        // Two transposes cancel out, so p must still be the identity.
        p.transpose();
        p.transpose();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(p.at(r, c) - (r == c)));
        Matrix<double> big(6, 6);
        // Every seventh element lies on the diagonal and is at least 9, while the five others in
        // its row add up to at most 5 in size. The matrix is therefore diagonally dominant and can
        // be inverted for any seed.
        for (int k = 0; k < 36; ++k) big.data[k] = (k % 7 == 0 ? 10.0 : 0.0) + std::sin(k + seed);
        const Matrix<double> q = multiply(big, inverse(big));
        for (int r = 0; r < 6; ++r) worst = std::max(worst, std::fabs(q.at(r, r) - 1.0));
        // The filtered image is not checked; it only adds float work that runs alongside the other
        // threads.
        Matrix<float> image(16, 16);
        image = static_cast<float>(seed);
        image.box3();
        image.boxFilterColumns(image, 2);
    }
    return worst;
}

}  // namespace

TEST(MatrixThreads, IndependentMatricesOnSeveralThreadsShareNothing) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    // Starts above the limit, so a slot that no worker wrote fails the test. Each thread writes
    // only its own element and the vector never grows, so no lock is needed.
    std::vector<double> worst(kThreads, 1.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &worst] { worst[t] = worker_round_trip(t, kRounds); });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_LT(worst[t], 1e-10);
        // Exact equality is intended: the same seed must give the same bits with or without other
        // threads running.
        EXPECT_EQ(worst[t], worker_round_trip(t, kRounds));
    }
}
