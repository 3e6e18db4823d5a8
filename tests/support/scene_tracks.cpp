/*
 * Turns the corner visibility of a synthetic scene into per-frame registration records whose true
 * tracks are known. makeSceneTracks collects the runs of frames in which a corner is seen, breaks
 * some of them, sorts them by first frame and then walks the frames, opening and closing tracks as
 * it goes. Each observation starts at trueProjection, passes through the inverse lens, and then
 * gets noise and possibly an outlier shift. One random sequence serves the breaks first and the
 * observations after, so the order of draws is part of the result. The camera and pose conversions
 * and a parameter block for the reconstruction are here as well.
 */
#include "scene_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "cNameSpace.h"
#include "event_type.h"
#include "nsdata_record.h"
#include "scene_draws.h"

namespace scene {
namespace {

// Takes a full angle in degrees to half of it in radians, as the tangent of half the field of view
// needs.
constexpr double kHalfDegree = 3.14159265358979323846 / 360.0;
// Hashes run from 0 to 99999, which also bounds the number of tracks open at once.
constexpr int kHashCount = 100000;

// A run of frames [first, first + length) in which a corner is seen.
struct Run {
    int corner = 0;
    int first = 0;
    int length = 0;
};

// Runs shorter than minLength are dropped. The result is ordered by corner, not by frame, so
// makeSceneTracks has to sort it.
std::vector<Run> visibleRuns(const SceneSequence& sequence, size_t corners, int minLength) {
    std::vector<Run> runs;
    const int frames = static_cast<int>(sequence.views.size());
    for (size_t c = 0; c < corners; ++c) {
        int start = -1;
        // The extra step at k == frames counts as not seen and closes a run that lasts to the end:
        // a corner seen in frames 3 to 5 of 6 is closed at k = 6 with length 3. The test k <
        // frames must come first to keep the index in range.
        for (int k = 0; k <= frames; ++k) {
            const bool seen = k < frames && sequence.views[k][c].visible();
            if (seen && start < 0) start = k;
            if (!seen && start >= 0) {
                if (k - start >= minLength)
                    runs.push_back(Run{static_cast<int>(c), start, k - start});
                start = -1;
            }
        }
    }
    return runs;
}

// Breaks a share of the runs: a gap of gapLength frames, then the rest as a
// run of its own.
std::vector<Run> brokenRuns(const std::vector<Run>& runs, const TrackOptions& options,
                            Draws& draws) {
    std::vector<Run> out;
    // The least length that leaves minLength frames on both sides of the gap, 6 with the default
    // options.
    const int shortest = 2 * options.minLength + options.gapLength;
    for (const Run& run : runs) {
        // The draw comes last, so runs that cannot be broken use up no random number, and a
        // brokenShare of 0 leaves the sequence untouched for the noise.
        if (options.brokenShare <= 0.0 || run.length < shortest ||
            draws.next() >= options.brokenShare) {
            out.push_back(run);
            continue;
        }
        const int span = run.length - shortest;
        // span is the number of spare frames, and the cut falls on one of span + 1 places. With
        // first 0, length 10, minLength 2 and gapLength 2, span is 4; a draw of 0.5 gives cut = 4,
        // hence runs over frames 0 to 3 and 6 to 9. The min holds the second run at minLength or
        // more even for a draw of 1.
        const int cut = run.first + options.minLength +
                        std::min(span, static_cast<int>(draws.next() * (span + 1)));
        out.push_back(Run{run.corner, run.first, cut - run.first});
        const int resume = cut + options.gapLength;
        out.push_back(Run{run.corner, resume, run.first + run.length - resume});
    }
    return out;
}

// Factor from pixels to the polynomial's radius: at 640 x 480 the diagonal is 800, so radius 1 is
// 120 pixels. The casts make the squares double before they can overflow an int.
double normalisedRadiusUnit(int width, int height) {
    return 1.0 / (0.15 * std::sqrt(static_cast<double>(width) * width +
                                   static_cast<double>(height) * height));
}

}  // namespace

Intrinsics coreIntrinsics(int width, int height, double verticalFovDegrees) {
    Intrinsics k;
    k.width = width;
    k.height = height;
    k.fy = 0.5 * height / std::tan(verticalFovDegrees * kHalfDegree);
    k.fx = k.fy;
    k.cx = 0.5 * width;
    // The one-pixel shift comes from y = (H - 1) - row: at H = 480, row 239 becomes y = 240, which
    // is H / 2.
    k.cy = 0.5 * height - 1.0;
    return k;
}

// Negating the y and z rows of R together with t.y and t.z applies one flip to the whole camera
// point. Changing just one of the two would move the camera centre.
Pose corePose(const Pose& scenePose) {
    Pose p = scenePose;
    for (int c = 0; c < 3; ++c) {
        p.R[1][c] = -scenePose.R[1][c];
        p.R[2][c] = -scenePose.R[2][c];
    }
    p.t = Vec{scenePose.t.x, -scenePose.t.y, -scenePose.t.z};
    return p;
}

SceneSequence viewSequence(const SyntheticScene& scene, const Intrinsics& camera,
                           const CameraPath& path, int count) {
    SceneSequence s;
    s.camera = camera;
    for (int k = 0; k < count; ++k) {
        // The pose goes in first because the view and the homography below read it back from
        // s.poses. Frame 0 has no predecessor and gets a default Homography to keep the lists
        // aligned by frame.
        s.poses.push_back(path.pose(k));
        s.views.push_back(scene.view(camera, s.poses.back()));
        s.groundFromPrevious.push_back(
            k == 0 ? Homography{} : scene.planeHomography(0, camera, s.poses[k - 1], s.poses[k]));
    }
    return s;
}

void lensPolynomial(int width, int height, double k0, double k1, double& x, double& y) {
    const double s = normalisedRadiusUnit(width, height);
    const double cx = 0.5 * width, cy = 0.5 * height;
    const double dx = (x - cx) * s, dy = (y - cy) * s;
    const double r2 = dx * dx + dy * dy;
    // The factor 1 + k0 r^2 + k1 r^4 in nested form. With k0 = 0.006 and k1 = -3e-4 at radius 2 it
    // is 1.0192, which moves a point 240 pixels from the centre out to about 244.6.
    const double g = (k1 * r2 + k0) * r2 + 1.0;
    x = cx + (x - cx) * g;
    y = cy + (y - cy) * g;
}

void inverseLensPolynomial(int width, int height, double k0, double k1, double& x, double& y) {
    const double s = normalisedRadiusUnit(width, height);
    const double cx = 0.5 * width, cy = 0.5 * height;
    const double target = std::hypot(x - cx, y - cy) * s;
    // The centre maps to itself, and the scale below would divide zero by zero there.
    if (target == 0.0) return;
    // Newton on rho (1 + k0 rho^2 + k1 rho^4) = target from rho = target.
    double rho = target;
    for (int i = 0; i < 50; ++i) {
        const double r2 = rho * rho;
        const double f = rho * (1.0 + k0 * r2 + k1 * r2 * r2) - target;
        const double df = 1.0 + 3.0 * k0 * r2 + 5.0 * k1 * r2 * r2;
        const double step = f / df;
        rho -= step;
        if (std::fabs(step) < 1e-15) break;
    }
    // The lens changes the radius and not the direction, so one ratio serves both coordinates.
    // With k0 and k1 at 0 the first step is 0 and the ratio is 1.
    const double scale = rho / target;
    x = cx + (x - cx) * scale;
    y = cy + (y - cy) * scale;
}

// k is a frame of the sequence, not an offset into the track. Points in front of the camera have
// negative z, so -c.z is the depth; visibility is not checked here.
void SceneTracks::trueProjection(int t, int k, double& x, double& y) const {
    const Pose& p = poses[k];
    const Vec c = p.toCamera(tracks[t].world);
    const double f = 0.5 * height / std::tan(fovDegrees * kHalfDegree);
    x = 0.5 * width + f * c.x / -c.z;
    y = 0.5 * height + f * c.y / -c.z;
}

SceneTracks makeSceneTracks(const SyntheticScene& scene, const SceneSequence& sequence,
                            double verticalFovDegrees, const TrackOptions& options) {
    SceneTracks out;
    out.width = sequence.camera.width;
    out.height = sequence.camera.height;
    out.fovDegrees = verticalFovDegrees;
    const int frames = static_cast<int>(sequence.poses.size());
    // Size, field of view and poses must be in place before the frame loop, because trueProjection
    // reads them from out.
    for (const Pose& p : sequence.poses) out.poses.push_back(corePose(p));

    Draws draws(options.seed);
    std::vector<Run> runs = brokenRuns(
        visibleRuns(sequence, scene.corners().size(), options.minLength), options, draws);
    // The loop below takes runs from the front while their first frame is k, so it needs this
    // order. Runs of one corner never share a first frame, so there are no ties.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.first != b.first ? a.first < b.first : a.corner < b.corner;
    });

    std::set<int> freeHashes;
    for (int h = 0; h < kHashCount; ++h) freeHashes.insert(h);
    std::vector<size_t> active;
    size_t nextRun = 0;
    for (int k = 0; k < frames; ++k) {
        while (nextRun < runs.size() && runs[nextRun].first == k) {
            const Run& run = runs[nextRun];
            TrackTruth truth;
            // Takes the smallest free hash, so low numbers come back soon after their tracks
            // close.
            truth.hash = *freeHashes.begin();
            freeHashes.erase(freeHashes.begin());
            truth.first = run.first;
            truth.length = run.length;
            truth.corner = run.corner;
            truth.world = scene.corners()[run.corner].world;
            out.tracks.push_back(truth);
            active.push_back(out.tracks.size() - 1);
            ++nextRun;
        }
        std::vector<NsPointEntry> points;
        std::vector<size_t> stillActive;
        for (size_t t : active) {
            TrackTruth& truth = out.tracks[t];
            double x = 0.0, y = 0.0;
            out.trueProjection(static_cast<int>(t), k, x, y);
            // The reader's polynomial must take the observation onto the true projection, so the
            // inverse is applied here. Noise and outlier shifts follow it and are therefore in
            // distorted pixels.
            inverseLensPolynomial(out.width, out.height, options.k0, options.k1, x, y);
            if (options.pixelNoise > 0.0) {
                x += options.pixelNoise * draws.normal();
                y += options.pixelNoise * draws.normal();
            }
            const bool outlier = options.outlierShare > 0.0 && draws.next() < options.outlierShare;
            if (outlier) {
                const double angle = draws.between(0.0, 6.283185307179586);
                const double distance = draws.between(20.0, 100.0);
                x += distance * std::cos(angle);
                y += distance * std::sin(angle);
            }
            // One entry per frame of the track: outlier[j] belongs to frame first + j.
            truth.outlier.push_back(outlier ? 1 : 0);
            const bool last = k == truth.first + truth.length - 1;
            NsPointEntry e;
            e.x = static_cast<float>(x);
            e.y = static_cast<float>((out.height - 1) - y);
            e.hash = truth.hash;
            e.btouch = last ? 1 : 2;
            points.push_back(e);
            // Tracks starting in frame k have already taken their hashes, so one freed here is
            // reused from frame k + 1 at the earliest and stays unique within a frame.
            if (last)
                freeHashes.insert(truth.hash);
            else
                stillActive.push_back(t);
        }
        active = std::move(stillActive);

        // An item is added even for a frame without points, so that items[k] stays the item of
        // frame k.
        psv item;
        item.init(Struct);
        item.declare("eventType", static_cast<int>(CT_DATA), true);
        char name[32];
        std::snprintf(name, sizeof name, "scene%04d.ppm", k);
        putNsData(item, NsDataFrame{out.width, out.height, name, false}, points);
        out.items.push_back(item);
    }
    return out;
}

// The literals set the types: 70.0f is a float and 2000 an int, so keep the suffix when changing a
// value. The key "iters" occurs in both "iterate" and "initSeg" with separate values.
psv reconParamsBlock() {
    cNameSpace iterate;
    iterate.declare("inliersPerc", 70.0f, true);
    iterate.declare("maxPoints", 2000, true);
    iterate.declare("iters", 2, true);
    iterate.declare("iterations", -1, true);
    iterate.declare("transPerc", 80.0f, true);
    iterate.declare("angleCorr", 1.0f, true);
    iterate.declare("angleCorrM", 1.0f, true);
    iterate.declare("bShift", 1, true);
    iterate.declare("fRefinePixels", 0.0f, true);
    iterate.declare("maxPointTransLen", 0.05f, true);
    iterate.declare("mergeCameras", 0, true);
    iterate.declare("cross_add", 0.0f, true);
    iterate.declare("commonTrans", 0, true);

    cNameSpace initSeg;
    initSeg.declare("camsInc", 1, true);
    initSeg.declare("rejectDist", 5.0f, true);
    initSeg.declare("commPointsPerc", 50.0f, true);
    initSeg.declare("commPointsMin", 20, true);
    initSeg.declare("maxCamNum", -1, true);
    initSeg.declare("forceSegSize", -1, true);
    initSeg.declare("commDecay", 0.5f, true);
    initSeg.declare("firstView", 0, true);
    initSeg.declare("maxViews", 0, true);
    initSeg.declare("enableBtest", 0, true);
    initSeg.declare("angle", 0, true);
    initSeg.declare("angleStart", 30, true);
    initSeg.declare("angleStop", 70, true);
    initSeg.declare("angleInc", 5, true);
    initSeg.declare("flip", 10.0f, true);
    initSeg.declare("iters", 5, true);

    cNameSpace projection;
    projection.declare("lowPass", 1, true);
    projection.declare("edgeLow", 0.5f, true);
    projection.declare("edgeHigh", 30.0f, true);
    projection.declare("edgeOrder", 3, true);
    projection.declare("deprWidth", 2, true);
    projection.declare("noiseThresh", 1.0f, true);
    projection.declare("deprFact", 1.0f, true);
    projection.declare("depthFact", 0.1f, true);

    cNameSpace recon;
    recon.declare("iterate", iterate, true);
    recon.declare("initSeg", initSeg, true);
    recon.declare("projection", projection, true);
    psv params;
    params.init(Struct);
    params.declare("recon", recon, true);
    params.declare("iDebugMode", 0, true);
    return params;
}

}  // namespace scene
