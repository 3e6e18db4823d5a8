#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psv.h"
#include "scene_sequence.h"

// Registration records ("nsdata") of a synthetic scene with ground truth,
// for the reconstruction core's tests: one record per frame of a
// SceneSequence, written with the registration library's putNsData as the
// registration step writes them (a hash per track, below 100000 and given
// again after its track closes; "btouch" 1 on a track's last frame and 2
// before; rows counted down from the top; "filename3").
//
// The core's conventions (gpuworks/recon/camRecord.h): y up, y = (H - 1) -
// row, cameras looking along -z, vertical field of view, principal point
// (W / 2, H / 2) of the y-up frame. coreIntrinsics gives the scene camera
// that matches them; corePose turns a scene pose into the core's.
namespace scene {

// Square pixels, fx = fy = (H / 2) / tan(fov / 2) for the vertical field of
// view in degrees, principal point (W / 2, H / 2 - 1) in the scene's y-down
// image, which is (W / 2, H / 2) in the core's y-up frame.
Intrinsics coreIntrinsics(int width, int height, double verticalFovDegrees);

// The scene's world-to-camera pose in the core's camera frame:
// R = diag(1, -1, -1) R_scene, t = diag(1, -1, -1) t_scene (same centre).
Pose corePose(const Pose& scenePose);

// A sequence's poses and corner views without rendering its frames.
SceneSequence viewSequence(const SyntheticScene& scene, const Intrinsics& camera,
                           const CameraPath& path, int count);

struct TrackOptions {
    // Standard deviation of the Gaussian noise on each coordinate, pixels.
    double pixelNoise = 0.0;
    // Share of the observations moved by 20 to 100 pixels in a random direction.
    double outlierShare = 0.0;
    // Share of the corner runs broken: the run is left out for gapLength
    // frames and continued under a new hash.
    double brokenShare = 0.0;
    int gapLength = 2;
    // Radial distortion with the core's polynomial: observations are the
    // points that the polynomial with (k0, k1, 0) takes onto the true
    // projections (inverted numerically).
    double k0 = 0.0;
    double k1 = 0.0;
    // Shortest run of frames in which a corner becomes a track.
    int minLength = 2;
    uint32_t seed = 1;
};

// One track as the records give it: frames first .. first + length - 1,
// listed in the order the core opens its tracks.
struct TrackTruth {
    int hash = 0;
    int first = 0;
    int length = 0;
    // The scene corner and its world point.
    int corner = 0;
    Vec world;
    // Per frame of the track: the observation was moved as an outlier.
    std::vector<char> outlier;
};

struct SceneTracks {
    int width = 0;
    int height = 0;
    double fovDegrees = 0.0;
    // One data item per frame (eventType 1002) holding its "nsdata".
    std::vector<psv> items;
    std::vector<TrackTruth> tracks;
    // Per frame, the pose in the core's convention.
    std::vector<Pose> poses;

    // The record of frame k.
    const psv& record(int k) const { return items[k]["nsdata"]; }
    // The true projection of track t in frame k in the core's y-up frame,
    // without distortion and noise.
    void trueProjection(int t, int k, double& x, double& y) const;
};

// The sequence's camera must be coreIntrinsics(W, H, fov) for the fov given.
SceneTracks makeSceneTracks(const SyntheticScene& scene, const SceneSequence& sequence,
                            double verticalFovDegrees, const TrackOptions& options);

// The core's radial polynomial with (k0, k1, 0) about (W / 2, H / 2), radius
// 1 at 0.15 of the diagonal, in double precision; and its inverse.
void lensPolynomial(int width, int height, double k0, double k1, double& x, double& y);
void inverseLensPolynomial(int width, int height, double k0, double k1, double& x, double& y);

// A complete "params" block for the reconstruction: "recon" with
// "iterate", "initSeg" and "projection", each key at its type.
psv reconParamsBlock();

}  // namespace scene
