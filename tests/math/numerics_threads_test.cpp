/*
 * Checks that the numeric routines and the generator keep no shared mutable state that changes
 * results. compute derives everything from its seed and local buffers; the test runs it serially
 * for each seed, repeats it on eight threads and compares the results exactly.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "math/numerics_test_matrices.h"
#include "numerics.h"
#include "rng.h"

namespace {

struct Results {
    std::vector<double> w, inverse;
    double determinant = 0.0;
    std::vector<uint32_t> draws;
};

Results compute(uint32_t seed) {
    const int n = 12;
    const std::vector<double> a = well_conditioned_matrix(n, seed);
    Results r;
    std::vector<double> u(n * n), v(n * n), rv1(n);
    r.w.resize(n);
    mtxSVD(a.data(), n, n, u.data(), r.w.data(), v.data(), rv1.data());
    r.inverse.resize(n * n);
    mtxInverse(a.data(), n, r.inverse.data());
    r.determinant = mtxDeterminant(a.data(), n);
    RngState state{};
    rngSeedFromMicroseconds(state, seed);
    for (int i = 0; i < 64; ++i) r.draws.push_back(rngNext(state));
    return r;
}

TEST(NumericsThreads, SeparateArraysGiveTheSameResultsAsOneThread) {
    const int threads = 8, rounds = 50;
    std::vector<Results> expected;
    for (int t = 0; t < threads; ++t) expected.push_back(compute(1000 + t));

    std::vector<std::vector<Results>> got(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &got] {
            // Each worker appends only to its own got[t]. The outer vector has its full size
            // before the first thread starts and is read after the joins, so no lock is needed.
            for (int r = 0; r < rounds; ++r) got[t].push_back(compute(1000 + t));
        });
    for (std::thread& worker : workers) worker.join();

    for (int t = 0; t < threads; ++t)
        for (const Results& r : got[t]) {
            EXPECT_EQ(r.w, expected[t].w);
            EXPECT_EQ(r.inverse, expected[t].inverse);
            EXPECT_EQ(r.determinant, expected[t].determinant);
            EXPECT_EQ(r.draws, expected[t].draws);
        }
}

}  // namespace
