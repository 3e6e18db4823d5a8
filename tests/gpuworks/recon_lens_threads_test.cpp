// correctPoint on many threads at once while the inverse is to be refitted:
// one refit, under the record's lock, and every thread sees its result.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "lens_model.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LensModelThreads, OneRefitWhenManyThreadsFindTheFlagSet) {
    ReconState s;
    pointCloudResult& model = s.model();
    model.correctionOn = true;
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // K0 runs from -0.003 to 0.003 in steps of 0.001 and starts over after seven rounds, so
        // neighbouring rounds differ in what is to be fitted.
        model.correction = LensCoefficients{0.001 * (round % 7) - 0.003, -1e-4, 0.0};
        model.recomputeInverse = true;
        std::mutex m;
        std::condition_variable go;
        int waiting = 0;
        std::vector<Point2f> results(kThreads);
        const std::string out = capturedStdout([&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    {
                        // Holds the threads until the eighth has arrived. The lock ends with this
                        // block, before correctPoint, so that the calls can overlap.
                        std::unique_lock<std::mutex> lock(m);
                        if (++waiting == kThreads) go.notify_all();
                        go.wait(lock, [&] { return waiting == kThreads; });
                    }
                    // Each thread writes its own element of a vector that is not resized, so this
                    // needs no lock.
                    results[t] = correctPoint(Point2f{600.0f, 50.0f});
                });
            }
            // Joined inside the capture, so that text printed by any thread lands in `out`.
            for (std::thread& t : threads) t.join();
        });
        EXPECT_EQ(occurrences(out, "go inverse calibration \"go inverse calibration\""), 1u);
        EXPECT_FALSE(model.recomputeInverse.load());
        for (const Point2f& r : results) {
            EXPECT_EQ(r.x, results[0].x);
            EXPECT_EQ(r.y, results[0].y);
        }
        // Worked out from the coefficients that the refit left in the model.
        const Point2f expected =
            applyLensCorrection(model.corr0, model.corr1, model.corr2, Point2f{600.0f, 50.0f});
        EXPECT_EQ(results[0].x, expected.x);
    }
}

}  // namespace
