// The reconstruction run on the real core: cpointrecon fed the records of
// the scene tracks, its end of stream running the angle sweep, the passes
// and the final sweep; the stream it sends and the figures of the result
// against the truth, for two seeds of the core's shuffles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cpointrecon.h"
#include "handles.h"
#include "pointCloudResult.h"
#include "quiet_stdout.h"
#include "recon_clock.h"
#include "recon_walk_support.h"
#include "support/event_items.h"
#include "support/step_harness.h"

namespace {

using recon_test::WalkFigures;

// The scene walk has this many images; the camera share checked at the end of the test is taken
// from it.
constexpr int kFrames = 60;
// testClock takes no argument, so the seed reaches it through this variable; ClockScope writes it
// before the clock is installed.
int64_t seedClock = 0;
int64_t testClock() { return seedClock; }

// Holds the recon clock at one fixed time for the life of the object. The destructor puts the hook
// back to nullptr even when an ASSERT leaves the loop body early, so a seed does not leak into the
// next run.
struct ClockScope {
    explicit ClockScope(int64_t t) {
        seedClock = t;
        setReconClock(testClock);
    }
    ~ClockScope() { setReconClock(nullptr); }
};

// Builds the header that is put ahead of the records. With angle 0 the run sweeps from angleStart
// to angleStop, here 30 to 70 in steps of 10; another angle would fix it and skip the sweep.
psv stepHeader(int iterations, int angle) {
    psv header = make_header(640, 480, "CPU::u_1x16");
    psv params = scene::reconParamsBlock();
    params["recon"]["iterate"]["iterations"].rInt() = iterations;
    params["recon"]["iterate"]["maxPointTransLen"].rFloat() = 20.0f;
    params["recon"]["initSeg"]["angle"].rInt() = angle;
    params["recon"]["initSeg"]["angleStart"].rInt() = 30;
    params["recon"]["initSeg"]["angleStop"].rInt() = 70;
    params["recon"]["initSeg"]["angleInc"].rInt() = 10;
    params["recon"]["initSeg"]["enableBtest"].rInt() = 1;
    header.declare("params", params.rNs(), true);
    return header;
}

// The step on the records of `tracks`; the items it passes on.
struct StepRun {
    StepRun() {
        harness_pool();
        step = std::make_unique<cPointRecon>();
        step->setNext(&out);
    }
    // The tracks are shared by the runs of both seeds, so the step is handed a deep copy of each
    // item and the originals stay as they were. The header has to go in first, since it carries
    // the parameters.
    void feed(const scene::SceneTracks& tracks, psv header) {
        QuietStdout quiet;
        step->put(header);
        for (const psv& item : tracks.items) {
            psv copy = deepCopy(item);
            step->put(copy);
        }
    }
    // Putting the end item runs the whole reconstruction inside this call, so the returned text is
    // the complete log of the run, which the test then searches.
    std::string end() {
        testing::internal::CaptureStdout();
        psv e = make_end();
        step->put(e);
        return testing::internal::GetCapturedStdout();
    }
    std::unique_ptr<cPointRecon> step;
    Collector out;
};

// The cameras of the result against the truth: the first matrix of each
// image, a similarity fitted on the centres; the rms centre error in shares
// of the path length.
struct CameraFigures {
    size_t cameras = 0;
    // NAN stays in place when too few cameras were found, and a comparison with NAN is false, so
    // the EXPECT_LT on this figure then fails instead of passing by accident.
    double centreRms = NAN;
    double fovError = NAN;
};

// An image can lie in several slices and so have several matrices; the first one met in group
// order is used. The reconstruction has its own origin, rotation and scale, so the centres are
// compared after a fitted similarity.
CameraFigures cameraFigures(const pointCloudResult& m, const scene::SceneTracks& tracks) {
    CameraFigures f;
    std::vector<const Matrix<double>*> first(tracks.poses.size(), nullptr);
    for (size_t g = 0; g < m.matrices.size(); ++g)
        for (size_t k = 0; k < m.matrices[g].size(); ++k) {
            const int image = m.matind[g][k];
            if (image >= 0 && image < static_cast<int>(first.size()) && first[image] == nullptr)
                first[image] = &m.matrices[g][k];
        }
    std::vector<Eigen::Vector3d> from, to;
    for (size_t i = 0; i < first.size(); ++i) {
        // An image without a matrix is left out of both lists, which keeps from[i] and to[i] on
        // the same camera.
        if (first[i] == nullptr) continue;
        Point3d c;
        splitPose(*first[i], c);
        const scene::Vec t = tracks.poses[i].centre();
        from.emplace_back(c.x, c.y, c.z);
        to.emplace_back(t.x, t.y, t.z);
    }
    f.cameras = from.size();
    f.fovError = std::fabs(m.DF_ANGLE - tracks.fovDegrees);
    // A similarity in space needs at least three centres. The camera count and the field of view
    // error are already filled in at this point.
    if (from.size() < 3) return f;
    Eigen::Matrix3Xd A(3, from.size()), B(3, from.size());
    double path = 0.0;
    for (size_t i = 0; i < from.size(); ++i) {
        A.col(i) = from[i];
        B.col(i) = to[i];
        // The path runs over the true centres of the cameras that were found; a gap is bridged by
        // the straight line between its neighbours.
        if (i > 0) path += (to[i] - to[i - 1]).norm();
    }
    // The last argument lets the fit include a scale, and the matrix maps reconstructed centres
    // onto true ones.
    const Eigen::Matrix4d S = Eigen::umeyama(A, B, true);
    double sum = 0.0;
    for (size_t i = 0; i < from.size(); ++i)
        sum += ((S * from[i].homogeneous()).hnormalized() - to[i]).squaredNorm();
    // Dividing by the path length makes the figure independent of the scene's units: 0.01 is one
    // percent of the distance travelled.
    f.centreRms = std::sqrt(sum / from.size()) / path;
    return f;
}

TEST(ReconstructionRunOnTheCore, ReconstructsTheSceneTracksForTwoSeeds) {
    scene::TrackOptions options;
    options.pixelNoise = 0.3;
    const scene::SceneTracks tracks = recon_test::walkSceneTracks(kFrames, options);
    for (int64_t seed : {int64_t(1700000000000000), int64_t(1700000123456789)}) {
        SCOPED_TRACE(seed);
        ClockScope clock(seed);
        StepRun run;
        run.feed(tracks, stepHeader(3, 0));
        // The failure count is read before and after the run and compared, so a count left by
        // earlier work does not matter.
        const int failures = failuresGoneOn();
        const std::string printed = run.end();
        ASSERT_EQ(failuresGoneOn(), failures) << printed;
        const CameraFigures f = cameraFigures(*cloudResults, tracks);
        // The visu count leaves out one CT_DATA item, the last one, which is the result itself.
        std::printf(
            "seed %lld: %zu of %d cameras, centres rms %.2f %% of the path, DF_ANGLE %.2f "
            "(true %.1f), %d visu items\n",
            static_cast<long long>(seed), f.cameras, kFrames, 100 * f.centreRms,
            cloudResults->DF_ANGLE, tracks.fovDegrees, run.out.count(CT_DATA) - 1);
        // The bundle adjustment of the small trial slices runs and is taken.
        auto count = [&](const std::string& part) {
            // Counts the occurrences of a text in the log; the search resumes one character after
            // each hit, so it always moves on and ends at npos.
            size_t n = 0;
            for (size_t at = printed.find(part); at != std::string::npos;
                 at = printed.find(part, at + 1))
                ++n;
            return n;
        };
        const size_t adjusted = count(" cameras; "), accepted = count("!!!!! \"set DF_ANGLE");
        std::printf("bundle adjustments: %zu, accepted %zu\n", adjusted, accepted);
        EXPECT_GT(accepted, 0u);
        // With 60 frames this asks for at least 57 cameras.
        EXPECT_GE(f.cameras, static_cast<size_t>(0.95 * kFrames));
        EXPECT_LT(f.centreRms, 0.01);
        EXPECT_LT(f.fovError, 3.0);
        EXPECT_NE(printed.find("defRun OK"), std::string::npos);
        // The result is the last data item passed on, and the end item must come after it.
        const PassedItem& result = *run.out.ofType(CT_DATA).back();
        EXPECT_TRUE(result.item.isFound("pns"));
        EXPECT_TRUE(result.item.isFound("status"));
        EXPECT_EQ(run.out.passed.back().eventType, CT_END);
    }
}

}  // namespace
