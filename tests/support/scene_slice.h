#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "scene_tracks.h"
#include "vectors.h"

class reconData;
class pointCloudResult;
class sliceData;

// A slice of cameras with ground truth for the refinement stages' tests and
// benchmarks, in the core's conventions (gpuworks/recon/camRecord.h). The
// truth is given in the slice's own terms at the start: world coordinates.
namespace scene {

struct SliceTruth {
    int width = 0;
    int height = 0;
    double fovDegrees = 0.0;
    // Per camera: image index, world-to-camera rotation and centre.
    std::vector<int> images;
    std::vector<Matrix<double>> rotations;
    std::vector<Point3d> centres;
    // Per point of the slice: its track (index into reconData::vtable) and
    // its world point.
    std::vector<int32_t> tracks;
    std::vector<Point3d> points;
    // outlier[i][k]: the observation of point i in camera k was moved as an
    // outlier.
    std::vector<std::vector<char>> outlier;
    // Distance from the first to the last camera centre.
    double baseline = 0.0;

    // The truth of the slice cameras first .. first + count - 1 of scene
    // tracks whose records went to `state` (recon_test::addSceneRecords): the
    // tracks that span every one of the cameras. truthOf maps the state's
    // tracks to those of `tracks` (-1 for none) after finalizeRead dropped
    // some; empty when the state holds every track in order.
    static SliceTruth fromSceneTracks(const reconData& state, const SceneTracks& tracks, int first,
                                      int count, const std::vector<int>& truthOf = {});
};

// Replaces the tracks of `state` with one track per point of the truth
// (tracks 0 .. n - 1, written into truth.tracks), seen in images 0 .. the
// last camera's image at its projection through the truth's cameras (vertical
// fov, principal point (W / 2, H / 2), y up), with `options`' noise,
// outliers (written into truth.outlier) and lens as scene_tracks makes them.
// A point behind a camera gets the not-seen marker there. width, height,
// fovDegrees, images, rotations, centres and points must be set.
void observeSlice(reconData& state, SliceTruth& truth, const TrackOptions& options);

// A field of `points` random points seen by every one of `cameras` cameras
// on a straight path (W x H, vertical fov), put straight into the tracks of
// `state` (one track per point over images 0 .. cameras - 1), with
// `options`' noise, outliers and lens as scene_tracks makes them. For
// benchmarks of sizes the scene's corners do not reach.
SliceTruth pointFieldSlice(reconData& state, int width, int height, double fovDegrees, int cameras,
                           int points, const TrackOptions& options);

// Makes state.current the slice at the truth: its cameras (poses, centres,
// principal point of the model, pixel scales), hashindices, GlobRes,
// superMedB (the leading min(int(n inlierShare), maxPoints) points), fov,
// aspect 1, the model's centre and scale 1. Sets the model's DF_ANGLE.
void placeSlice(reconData& state, pointCloudResult& model, const SliceTruth& truth);

struct StartPerturbation {
    // Each centre moved this share of the baseline in a random direction.
    double centreShare = 0.05;
    // Each rotation turned by this angle about a random axis.
    double rotationDegrees = 2.0;
    // Each point moved this share of its distance from the middle camera.
    double pointShare = 0.03;
    // Added to the field of view.
    double fovDegrees = 1.0;
    uint32_t seed = 3;
};

// Moves the cameras (pose and centre), the points (GlobRes and superMedB) and
// the field of view of a slice placed at the truth.
void perturbSlice(sliceData& slice, const StartPerturbation& perturbation);

// The slice against its truth through the similarity that best maps the
// estimated centres and the usable points of inlier tracks onto the true
// ones (centres and points together: a straight path leaves a rotation
// about it free).
struct SliceErrors {
    // Largest centre error, in shares of the baseline, and the rms.
    double centreMax = 0.0;
    double centreRms = 0.0;
    // Largest and median camera rotation error, degrees (nearest rotation of
    // the pose's 3 x 3 block).
    double rotationMax = 0.0;
    double rotationMedian = 0.0;
    // |slice fov - true fov|, degrees.
    double fov = 0.0;
    // Median point error over the point's distance from the middle camera.
    double pointMedian = 0.0;
    // Reprojection rms over the present inlier observations of the usable
    // points (lens-corrected as the stages read them), pixels.
    double inlierRms = 0.0;
    // The same over the points of tracks without an outlier observation.
    double cleanRms = 0.0;
    // Largest centre error in shares of the slice's extent (the diagonal of
    // the box around the true centres and points).
    double centreExtent = 0.0;
    size_t pointsCompared = 0;
};
SliceErrors sliceErrors(const reconData& state, const SliceTruth& truth);

}  // namespace scene
