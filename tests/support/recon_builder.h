#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Matrix.h"
#include "camRecord.h"
#include "sliceData.h"
#include "trackPoint.h"
#include "vectors.h"

class reconData;
class pointCloudResult;

// A reconstruction state made by hand, for the tests of what reads a run in
// progress (the progress items, the debug files, the slice transforms, the
// step): images, tracks with gaps and not-seen markers, the slice map,
// stored slices, the current slice and the camera matrix groups and points
// of the result record. Conventions of camRecord.h.
//
// fill() writes the described state into a reconData and a pointCloudResult
// made for the same frame size (recon_test_support.h's ReconState), as
// addFrame, finalizeRead and the slice finalisation would have left them.
namespace recon_build {

// The placeholders of the common tables.
constexpr double kUnknown = 1e12;
constexpr double kReset = 1e16;
inline Point3d unknownPoint() { return Point3d{kUnknown, kUnknown, kUnknown}; }
inline Point3d resetPoint() { return Point3d{kReset, kReset, kReset}; }
// An observation of an image in which the track was not seen.
inline Point2f notSeen() { return Point2f{kNotSeenMarker, kNotSeenMarker}; }

struct Track {
    // Image of the first observation; observation k lies in image first + k.
    int first = 0;
    std::vector<Point2f> observations;
    // In the common frame; placed counts the slices that set it, writer is
    // the stored slice that wrote it (-1: none).
    Point3d point = unknownPoint();
    Point3d colour{0.0, 255.0, 0.0};
    int placed = 0;
    int writer = -1;
};

// One camera matrix of a result group.
struct GroupCamera {
    int image = 0;
    Matrix<double> matrix;
};

// A camera of `width` x `height` frames at `centre` looking at `target`
// (the world's y axis as near to up as it goes), with its pose, rotation,
// the principal point (W / 2, H / 2) and the pixel scales of `fov`.
camRecord cameraLookingAt(int image, const Point3d& centre, const Point3d& target, int width,
                          int height, float fov);

// The cameras and points of a world as one slice sees them in a frame of its
// own, X_slice = G X_world (G a 4 x 4 affine map): camera centres G c, poses
// P G^-1 (every pose times every point as in the world), the points G X of
// `tracks` (indices into worldPoints) in that order as GlobRes and
// hashindices. The cameras keep their other members.
sliceData sliceInFrame(const std::vector<camRecord>& worldCameras,
                       const std::vector<int32_t>& tracks, const std::vector<Point3d>& worldPoints,
                       const Matrix<double>& G);

class ReconDataBuilder {
public:
    ReconDataBuilder(int width, int height) : width(width), height(height) {}

    int frameWidth() const { return width; }
    int frameHeight() const { return height; }

    // `count` images named "image0000.jpg" ..., every camera centre unknown.
    ReconDataBuilder& images(int count);
    ReconDataBuilder& imageName(int image, const std::string& name);
    ReconDataBuilder& cameraCentre(int image, const Point3d& centre);
    ReconDataBuilder& track(const Track& track);
    // The slice map (first image and length of each slice) and camera stride.
    ReconDataBuilder& slices(const std::vector<int>& starts, const std::vector<int>& lengths,
                             int stride);
    ReconDataBuilder& current(const sliceData& slice);
    // The stored copy of a slice under the image of its middle camera.
    ReconDataBuilder& stored(int middleImage, const sliceData& slice);
    // The stored slice's angle defects toward the next and the previous
    // stored slice (a copy of a slice starts without them).
    ReconDataBuilder& storedDefects(int middleImage, float forward, float backward);
    ReconDataBuilder& group(const std::vector<GroupCamera>& cameras);
    ReconDataBuilder& resultPoint(const Point3d& point, const Point3d& colour, int slice);

    // Writes the state; the tables are sized to the images and tracks.
    void fill(reconData& state, pointCloudResult& result) const;

private:
    int width;
    int height;
    std::vector<std::string> names;
    std::vector<Point3d> centres;
    std::vector<Track> tracks;
    std::vector<int> starts;
    std::vector<int> lengths;
    int stride = 1;
    std::unique_ptr<sliceData> slice;
    std::vector<std::pair<int, sliceData>> storedSlices;
    struct Defects {
        int image;
        float forward;
        float backward;
    };
    std::vector<Defects> defects;
    std::vector<std::vector<GroupCamera>> groups;
    std::vector<Point3d> points;
    std::vector<Point3d> colours;
    std::vector<int> pointSlices;
};

}  // namespace recon_build
