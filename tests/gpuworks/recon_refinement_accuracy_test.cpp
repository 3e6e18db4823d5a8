// The refinement against the truth of a scene_tracks slice (16 frames): from
// the truth and from a perturbed start, noise-free and with noise and
// outliers, iterate run as the run's slice moves run it; and the lens
// estimate from a start at K = 0. Every figure is printed; the bounds are
// those the stages reach (see the figures), not the ideals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "lens_model.h"
#include "pointCloudResult.h"
#include "recon_clock.h"
#include "recon_test_support.h"
#include "scene_slice.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;

constexpr int kFirstFrame = 10;
constexpr int kCameras = 16;
constexpr int kMoves = 6;

int64_t fixedClock() { return 1700000000000000; }

struct ClockScope {
    ClockScope() { setReconClock(fixedClock); }
    ~ClockScope() { setReconClock(nullptr); }
};

scene::SceneTracks makeTracks(const scene::TrackOptions& options) {
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(4);
    scene::CameraPath path;
    path.velocity = scene::Vec{0.05, 0.02, 0.0};
    path.yawRateDegrees = 0.4;
    const double fov = 50.0;
    const scene::SceneSequence sequence = scene::viewSequence(
        world, scene::coreIntrinsics(640, 480, fov), path, kFirstFrame + kCameras + 4);
    return scene::makeSceneTracks(world, sequence, fov, options);
}

// One slice move as the run makes it: the scale reset, iterate, then again
// while the error is 3.0 or more (or NaN), 11 calls in all at most.
int sliceMove(reconData& r, float& accumulator) {
    r.current->scale = 1.0;
    int calls = 0;
    do {
        capturedStdout([&] { r.iterate(accumulator); });
        ++calls;
    } while (!(r.current->error < 3.0) && calls < 11);
    return calls;
}

struct Figures {
    scene::SliceErrors e;
    double error = 0.0;
    int calls = 0;
};

void print(const char* name, const Figures& f) {
    std::printf(
        "%-34s %2d calls: slice error %.3f px, inlier rms %.3f px (clean tracks %.3f), centres "
        "%.2f %% of the extent (%.1f %% of the baseline), rotations max %.2f median %.2f deg, "
        "fov %.3f deg, points %.2f %% of depth\n",
        name, f.calls, f.error, f.e.inlierRms, f.e.cleanRms, 100 * f.e.centreExtent,
        100 * f.e.centreMax, f.e.rotationMax, f.e.rotationMedian, f.e.fov, 100 * f.e.pointMedian);
}

Figures refine(const scene::TrackOptions& options, bool perturbed) {
    ClockScope clock;
    ReconState s;
    const scene::SceneTracks tracks = makeTracks(options);
    recon_test::addSceneRecords(s.state(), tracks);
    const scene::SliceTruth truth =
        scene::SliceTruth::fromSceneTracks(s.state(), tracks, kFirstFrame, kCameras);
    scene::placeSlice(s.state(), s.model(), truth);
    if (perturbed) scene::perturbSlice(*s.state().current, {});
    Figures f;
    float accumulator = 0.0f;
    for (int move = 0; move < kMoves; ++move) f.calls += sliceMove(s.state(), accumulator);
    f.e = scene::sliceErrors(s.state(), truth);
    f.error = s.state().current->error;
    return f;
}

TEST(RefinementAccuracy, FromTheTruthAndFromAPerturbedStart) {
    scene::TrackOptions noisy;
    noisy.pixelNoise = 0.5;
    scene::TrackOptions outliers = noisy;
    outliers.outlierShare = 0.05;
    struct Case {
        const char* name;
        scene::TrackOptions options;
        bool perturbed;
        double sliceError, inlierRms, cleanRms, centreExtent, rotation, fov;
    };
    // Bounds a little above what five clock seeds of the shuffle give.
    const Case cases[] = {
        // At the truth and noise-free every stage keeps the slice.
        {"truth, noise-free", {}, false, 1e-3, 1e-3, 1e-3, 1e-5, 1e-3, 1e-3},
        // Noise moves the weakly held directions (centres, rotations: the
        // three-point search refits every centre twice a call) while the
        // reprojection stays at the noise (0.71 px alone).
        {"truth, 0.5 px", noisy, false, 0.7, 0.85, 0.85, 0.035, 2.5, 0.05},
        // Least-squares rays take every observation: a track with one outlier
        // is bent as a whole (56 % of the tracks over 16 frames), which the
        // ranking of whole tracks at "inliersPerc" 70 cannot keep out.
        {"truth, 0.5 px, 5 % outliers", outliers, false, 3.5, 7.0, 2.2, 0.13, 11.0, 3.0},
        // The alternation converges by about 2.5 % a call; the field of view
        // hardly moves (its two signals are of order 1e-4 degrees a call).
        {"perturbed, noise-free", {}, true, 0.1, 0.5, 0.5, 0.045, 4.0, 1.05},
        // The 1 degree of field of view and the noise leave a deformed slice
        // of nearly the same reprojection error.
        {"perturbed, 0.5 px", noisy, true, 1.2, 2.8, 2.8, 0.22, 20.0, 1.15},
        {"perturbed, 0.5 px, 5 % outliers", outliers, true, 3.5, 7.0, 2.2, 0.13, 11.0, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = refine(c.options, c.perturbed);
        print(c.name, f);
        EXPECT_LT(f.error, c.sliceError);
        EXPECT_LT(f.e.inlierRms, c.inlierRms);
        EXPECT_LT(f.e.cleanRms, c.cleanRms);
        EXPECT_LT(f.e.centreExtent, c.centreExtent);
        EXPECT_LT(f.e.rotationMax, c.rotation);
        EXPECT_LT(f.e.fov, c.fov);
    }
}

// The correction's distance at the image corner between two coefficient sets.
double cornerResidual(const LensCoefficients& a, const LensCoefficients& b) {
    const Point2f corner{0.0f, 0.0f};
    const Point2f p = applyLensCorrection(a, corner), q = applyLensCorrection(b, corner);
    return std::hypot(p.x - q.x, p.y - q.y);
}

TEST(RefinementAccuracy, LensFromZeroWithCorrectionOn) {
    ClockScope clock;
    scene::TrackOptions lens;
    lens.k0 = 0.006;
    lens.k1 = -3e-4;
    ReconState s;
    const scene::SceneTracks tracks = makeTracks(lens);
    recon_test::addSceneRecords(s.state(), tracks);
    const scene::SliceTruth truth =
        scene::SliceTruth::fromSceneTracks(s.state(), tracks, kFirstFrame, kCameras);
    scene::placeSlice(s.state(), s.model(), truth);
    pointCloudResult& model = s.model();
    model.correctionOn = true;
    const LensCoefficients trueLens{lens.k0, lens.k1, 0.0};
    const double startResidual = cornerResidual(model.correction, trueLens);
    float accumulator = 0.0f;
    double previousK0 = 0.0;
    for (int call = 0; call < 12; ++call) {
        capturedStdout([&] { s.state().iterate(accumulator); });
        // Each pass blends a quarter of an estimate that the refitted
        // geometry has mostly absorbed: K0 creeps up.
        EXPECT_GT(model.correction.K0, previousK0);
        EXPECT_LT(model.correction.K1, 0.0);
        previousK0 = model.correction.K0;
    }
    const scene::SliceErrors e = scene::sliceErrors(s.state(), truth);
    // The estimates' K1 / K0 (about -0.16 against the true -0.05) leave the
    // corner further off than K = 0 after 12 calls.
    const double residual = cornerResidual(model.correction, trueLens);
    std::printf(
        "lens after 12 calls: K0 %.6f (true %.6f), K1 %.7f (true %.7f), corner residual %.2f px "
        "(%.2f px at K = 0), slice error %.3f px, inlier rms %.3f px\n",
        model.correction.K0, lens.k0, model.correction.K1, lens.k1, residual, startResidual,
        s.state().current->error, e.inlierRms);
    EXPECT_LT(model.correction.K0, lens.k0);
    EXPECT_GT(model.correction.K1, lens.k1);
    EXPECT_LT(s.state().current->error, 0.1);
    EXPECT_LT(e.inlierRms, 0.5);
}

}  // namespace
