// The whole core on 90 frames of scene tracks: the slices grown from the
// tracks (camera stride 1), the first slice from its truth, from its
// perturbed truth or from the fixed-angle start, the walk of the run and
// applyInverseAccu; the figures against the truth, printed, and what must
// hold after every move. The bounds are a little above what the core
// reaches (the figures printed), not the ideals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "recon_clock.h"
#include "recon_frame_support.h"
#include "recon_walk_support.h"

namespace {

using recon_test::CommonFrame;
using recon_test::SceneWalk;
using recon_test::WalkFigures;
using recon_test::WalkStart;

constexpr int kFrames = 90;
// Passes 1 .. 5, the correction on for the fifth and the final sweep.
constexpr int kIterations = 6;

int64_t fixedClock() { return 1700000000000000; }

struct ClockScope {
    ClockScope() { setReconClock(fixedClock); }
    ~ClockScope() { setReconClock(nullptr); }
};

// What every move must keep, at its worst over the moves.
struct MoveChecks {
    double ownFrame = 0.0;
    int overwritten = 0;
    double cameraMeanNorm = 20.0;
    double cameraMeanY = 0.0;
    double cameraMeanX = 0.0;
    double ground = 0.0;

    // The state that the move's finalisation of the slice of middle image
    // `finalised` left (stepSlice and iterate leave the common tables).
    void check(const SceneWalk& w, int finalised) {
        const reconData& r = w.r();
        ownFrame = std::max(ownFrame, recon_test::largestOwnFrameChange(r, w.m()));
        const std::vector<const sliceData*> rset = recon_test::storedSlices(r);
        for (size_t s = 0; s < rset.size(); ++s) {
            const sliceData& slice = *rset[s];
            if (slice.cid[slice.cid.size() / 2].imageIndex != finalised) continue;
            const float limit = static_cast<float>(slice.GlobRes.size()) * r.inlierShare;
            for (size_t j = 0; static_cast<float>(j) < limit && j < slice.GlobRes.size(); ++j)
                if (r.pointSlice[slice.hashindices[j]] != static_cast<int>(s)) ++overwritten;
        }
        Point3d mean{};
        int n = 0;
        for (const Point3d& c : r.bigCamTable)
            if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) < 1000.0) {
                mean = Point3d{mean.x + c.x, mean.y + c.y, mean.z + c.z};
                ++n;
            }
        mean = Point3d{mean.x / n, mean.y / n, mean.z / n};
        const double norm = std::sqrt(mean.x * mean.x + mean.y * mean.y + mean.z * mean.z);
        if (std::fabs(norm - 20.0) > std::fabs(cameraMeanNorm - 20.0)) cameraMeanNorm = norm;
        cameraMeanY = std::max(cameraMeanY, std::fabs(mean.y));
        cameraMeanX = std::min(cameraMeanX, mean.x);
        ground = std::max(ground, recon_test::groundNormalDegrees(r, w.tracks, w.truthOf));
    }
};

void print(const char* name, const SceneWalk& w, const WalkFigures& f, const MoveChecks& c) {
    std::printf(
        "%-40s %zu slices, %d moves, %d iterations: registered %.1f %%, centres rms %.3f %% max "
        "%.3f %% of the path, rotations median %.3f max %.3f deg, inlier reprojection rms %.3f "
        "px, points median %.3f %%, fov error %.3f deg, K0 %.5f (%zu cameras, %zu points); "
        "every move: own frame %.1e, overwritten %d, camera mean %.6f (y %.1e, x %.3f), ground "
        "normal %.2f deg\n",
        name, w.r().mapStart.size(), w.record.moves, w.record.iterations, 100 * f.registered,
        100 * f.centreRms, 100 * f.centreMax, f.rotationMedian, f.rotationMax, f.inlierRms,
        100 * f.pointMedian, f.fovError, w.m().correction.K0, f.cameras, f.points, c.ownFrame,
        c.overwritten, c.cameraMeanNorm, c.cameraMeanY, c.cameraMeanX, c.ground);
}

TEST(WalkAccuracy, TheWholeCoreAgainstTheTruth) {
    scene::TrackOptions noise;
    noise.pixelNoise = 0.5;
    scene::TrackOptions noisy = noise;
    noisy.outlierShare = 0.05;
    noisy.brokenShare = 0.1;
    noisy.k0 = 0.006;
    struct Case {
        const char* name;
        scene::TrackOptions options;
        WalkStart start;
        int commonTrans;
        double centreRms, rotationMedian, rotationMax, inlierRms, k0, fov, ground;
    };
    const Case cases[] = {
        // From the truth the walk keeps every frame where it is; the ground
        // normal is read from the peak bin's lower edges (2.53 degrees for
        // one bin in each ratio).
        {"truth, noise-free", {}, WalkStart::Truth, 0, 0.002, 0.05, 0.05, 0.1, 1e-4, 1e-3, 3.0},
        // The first slice keeps its perturbation in its shape (core 2: the
        // stages hardly move it) and every later one is chained to it; the
        // angle steps move the field of view about 0.02 a move.
        {"perturbed, noise-free",
         {},
         WalkStart::Perturbed,
         0,
         0.045,
         1.8,
         2.3,
         0.9,
         2e-4,
         1.1,
         12.0},
        {"perturbed, noise-free, commonTrans 1",
         {},
         WalkStart::Perturbed,
         1,
         0.07,
         3.0,
         4.2,
         1.3,
         3e-4,
         1.1,
         24.0},
        {"truth, 0.5 px", noise, WalkStart::Truth, 0, 0.025, 0.9, 1.7, 1.3, 5e-4, 1.4, 5.0},
        // Outliers keep the slice error at 3 or more (11 iterations a move):
        // the field of view walks off by the angle steps and the chain
        // carries every slice's deformation; the lens estimate, blended a
        // quarter a call from pass 5 on, has not reached K0.
        {"perturbed, 0.5 px, outliers, broken, lens", noisy, WalkStart::Perturbed, 0, 0.45, 20.0,
         45.0, 13.0, 5e-3, 12.0, 25.0},
        // The fixed-angle start makes the first slice from the images.
        {"fixed-angle start, noise-free",
         {},
         WalkStart::FixedAngle,
         0,
         0.055,
         1.6,
         2.4,
         0.75,
         2e-4,
         0.3,
         13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockScope clock;
        SceneWalk w(kFrames, c.options, c.commonTrans);
        w.start(c.start);
        MoveChecks checks;
        int finalised = w.middleImage();
        w.run(kIterations, [&](int) {
            checks.check(w, finalised);
            finalised = w.middleImage();
        });
        const CommonFrame before = CommonFrame::of(w.r(), w.m());
        {
            QuietStdout quiet;
            w.r().applyInverseAccu();
        }
        const double inverseChange =
            recon_test::largestProductChange(before, CommonFrame::of(w.r(), w.m()));
        const WalkFigures f = w.figures();
        print(c.name, w, f, checks);
        EXPECT_EQ(f.registered, 1.0);
        EXPECT_LT(f.centreRms, c.centreRms);
        EXPECT_LT(f.rotationMedian, c.rotationMedian);
        EXPECT_LT(f.rotationMax, c.rotationMax);
        EXPECT_LT(f.inlierRms, c.inlierRms);
        EXPECT_LT(std::fabs(w.m().correction.K0 - c.options.k0), c.k0);
        EXPECT_LT(f.fovError, c.fov);
        EXPECT_LT(checks.ownFrame, 1e-6);
        EXPECT_EQ(checks.overwritten, 0);
        EXPECT_NEAR(checks.cameraMeanNorm, 20.0, 1e-6);
        EXPECT_LT(checks.cameraMeanY, 1e-6);
        EXPECT_GE(checks.cameraMeanX, 0.0);
        EXPECT_LT(checks.ground, c.ground);
        EXPECT_LT(inverseChange, 1e-6);
    }
}

}  // namespace
