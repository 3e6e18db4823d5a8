// The walk of the run on 1 and 4 threads: with the clock and the seeds
// fixed, the result record and the common tables come out bit for bit the
// same, and a repeat gives them again.

#include <gtest/gtest.h>

#include <vector>

#include "recon_clock.h"
#include "recon_walk_support.h"

namespace {

using recon_test::SceneWalk;
using recon_test::WalkStart;

int64_t fixedClock() { return 1600000000000042; }

template <class T>
void append(std::vector<unsigned char>& bytes, const std::vector<T>& list) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(list.data());
    bytes.insert(bytes.end(), p, p + list.size() * sizeof(T));
}

// The result record and the tables the walk writes, as bytes.
std::vector<unsigned char> walkOn(int threads) {
    setReconClock(fixedClock);
    scene::TrackOptions options;
    options.pixelNoise = 0.5;
    options.outlierShare = 0.02;
    SceneWalk w(40, options, 0);
    w.r().blocks.setThreads(threads);
    w.start(WalkStart::Perturbed);
    w.run(2, [](int) {});
    {
        QuietStdout quiet;
        w.r().applyInverseAccu();
    }
    setReconClock(nullptr);
    const pointCloudResult& m = w.m();
    std::vector<unsigned char> bytes;
    append(bytes, m.bigBpData);
    append(bytes, m.bigBpDataColor);
    append(bytes, m.bigBpDataSlice);
    for (size_t g = 0; g < m.matrices.size(); ++g) {
        append(bytes, m.matind[g]);
        for (const Matrix<double>& P : m.matrices[g])
            append(bytes, std::vector<double>(P.data, P.data + P.getSize()));
    }
    append(bytes, std::vector<float>{m.DF_ANGLE, m.aspect, m.center.x, m.center.y});
    append(bytes, std::vector<double>{m.correction.K0, m.correction.K1, m.correction.K2});
    append(bytes, w.r().bigPointTable);
    append(bytes, w.r().bigCamTable);
    append(bytes, w.r().pointSlice);
    return bytes;
}

TEST(WalkThreads, TheResultIsTheSameOnOneAndFourThreads) {
    const std::vector<unsigned char> one = walkOn(1);
    ASSERT_GT(one.size(), 10000u);
    EXPECT_TRUE(walkOn(4) == one);
    EXPECT_TRUE(walkOn(4) == one);
}

}  // namespace
