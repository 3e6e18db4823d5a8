// The refinement on 1, 2, 4 and 8 threads: one slice and clock give the same
// bits everywhere (points, order, poses, field of view, lens coefficients,
// error and the refined observations), and a repeat gives them again; and
// the block pool under many regions.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_pool.h"
#include "pointCloudResult.h"
#include "recon_clock.h"
#include "recon_stage_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::reconKey;
using recon_test::ReconState;

int64_t fixedClock() { return 1600000000000042; }

// Everything the iterations write, as bytes.
std::vector<unsigned char> outcome(const reconData& r, float accumulator) {
    std::vector<unsigned char> bytes;
    const auto add = [&](const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), c, c + n);
    };
    const sliceData& slice = *r.current;
    add(slice.GlobRes.data(), slice.GlobRes.size() * sizeof(Point3d));
    add(slice.superMedB.data(), slice.superMedB.size() * sizeof(Point3d));
    add(slice.hashindices.data(), slice.hashindices.size() * sizeof(int32_t));
    for (const camRecord& c : slice.cid) {
        add(c.pose.data, 16 * sizeof(double));
        add(c.rotation.data, 9 * sizeof(double));
        add(&c.centre, sizeof(Point3d));
    }
    add(&slice.fov, sizeof(double));
    add(&slice.error, sizeof(double));
    add(&cloudResults->correction, sizeof(LensCoefficients));
    for (const std::vector<trackPoint>& track : r.vtable)
        for (const trackPoint& p : track) {
            add(&p.x, sizeof(float));
            add(&p.y, sizeof(float));
        }
    add(&accumulator, sizeof(float));
    return bytes;
}

std::vector<unsigned char> refineOn(int threads) {
    psv params = scene::reconParamsBlock();
    reconKey(params, "iterate", "fRefinePixels").rFloat() = 0.5f;
    ReconState s(640, 480, params);
    s.state().blocks.setThreads(threads);
    scene::TrackOptions options;
    options.pixelNoise = 0.5;
    options.outlierShare = 0.02;
    options.k0 = 0.004;
    // 13 cameras (blocks of 4, 4, 4, 1) and 301 points (76, 76, 76, 73).
    scene::SliceTruth truth = scene::pointFieldSlice(s.state(), 640, 480, 50.0, 13, 301, options);
    scene::placeSlice(s.state(), s.model(), truth);
    scene::perturbSlice(*s.state().current, {});
    s.model().correctionOn = true;
    setReconClock(fixedClock);
    float accumulator = 0.0f;
    capturedStdout([&] {
        for (int call = 0; call < 3; ++call) s.state().iterate(accumulator);
    });
    setReconClock(nullptr);
    return outcome(s.state(), accumulator);
}

TEST(RefinementThreads, SameBitsOnAnyThreadCount) {
    const std::vector<unsigned char> one = refineOn(1);
    for (int threads : {2, 4, 8, 1, 4}) {
        SCOPED_TRACE(threads);
        const std::vector<unsigned char> other = refineOn(threads);
        ASSERT_EQ(other.size(), one.size());
        EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size()), 0);
    }
}

TEST(RefinementThreads, ManyRegionsOnEightThreads) {
    // Regions back to back, some of them failing in a block: every block
    // runs once per region, its writes are seen by the caller after it.
    BlockPool pool(8);
    std::vector<int> sums(4, 0);
    for (int region = 0; region < 2000; ++region) {
        const int n = region % 37;
        std::vector<int> counts(4, 0);
        const std::string text = recon_test::thrownText([&] {
            pool.run(n, [&](int block, int begin, int end) {
                counts[block] = end - begin;
                if (region % 97 == 5 && block == 2) throw "block two";
            });
        });
        ASSERT_EQ(text, region % 97 == 5 ? "block two" : "");
        ASSERT_EQ(counts[0] + counts[1] + counts[2] + counts[3], n);
        for (int b = 0; b < 4; ++b) sums[b] += counts[b];
    }
    EXPECT_GT(sums[0], 0);
}

}  // namespace
