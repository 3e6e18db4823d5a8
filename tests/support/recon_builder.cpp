/*
 * Collects a hand-made reconstruction state through chained calls and writes it into a reconData
 * and a pointCloudResult in one go. The builder methods only record what they are given and fill
 * checks it, so different methods may be called in any order. imageName and cameraCentre extend
 * the image list themselves; track, stored and storedDefects do not, so the list must cover the
 * images they refer to. cameraLookingAt and sliceInFrame stand apart and make cameras and slices
 * to hand to the builder.
 */
#include "recon_builder.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "reconData.h"

namespace recon_build {

using namespace point_algebra;

camRecord cameraLookingAt(int image, const Point3d& centre, const Point3d& target, int width,
                          int height, float fov) {
    // The camera looks along its -z axis: z points from the target to the camera.
    const Point3d z = unitOrZero(centre - target);
    Point3d up{0.0, 1.0, 0.0};
    // A view straight along the world's y axis makes up parallel to z and their cross product
    // zero, so the world's z axis serves as up instead.
    if (length(cross(up, z)) < 1e-9) up = Point3d{0.0, 0.0, 1.0};
    const Point3d x = unitOrZero(cross(up, z));
    const Point3d y = cross(z, x);
    Matrix<double> R(3, 3);
    const Point3d axes[3] = {x, y, z};
    // The camera axes become the rows of R, which therefore turns world directions into camera
    // directions. Example: centre (0, 0, 5) and target (0, 0, 0) give z = (0, 0, 1), x = (1, 0, 0)
    // and y = (0, 1, 0), so R is the identity.
    for (int r = 0; r < 3; ++r) {
        R.at(r, 0) = axes[r].x;
        R.at(r, 1) = axes[r].y;
        R.at(r, 2) = axes[r].z;
    }
    camRecord camera;
    camera.width = width;
    camera.height = height;
    camera.imageIndex = image;
    camera.cx = static_cast<float>(width * 0.5);
    camera.cy = static_cast<float>(height * 0.5);
    camera.centre = centre;
    camera.pose = makePose(R, centre);
    camera.rotation = R;
    setCameraFov(camera, fov);
    return camera;
}

sliceData sliceInFrame(const std::vector<camRecord>& worldCameras,
                       const std::vector<int32_t>& tracks, const std::vector<Point3d>& worldPoints,
                       const Matrix<double>& G) {
    const Matrix<double> Ginverse = invertedMatrix(G);
    sliceData slice;
    // The loop variable is a copy, so the caller's world cameras stay as they are.
    for (camRecord camera : worldCameras) {
        camera.centre = transformPoint(G, camera.centre);
        camera.pose = multiply(camera.pose, Ginverse);
        slice.cid.push_back(camera);
    }
    for (int32_t t : tracks) {
        slice.hashindices.push_back(t);
        // at throws std::out_of_range for an index beyond worldPoints; a negative index becomes a
        // huge size_t and throws too.
        slice.GlobRes.push_back(transformPoint(G, worldPoints.at(static_cast<size_t>(t))));
    }
    return slice;
}

ReconDataBuilder& ReconDataBuilder::images(int count) {
    // Only missing images are added, so a smaller or repeated count changes nothing and names
    // already set survive. After images(3), images(5) adds image0003.jpg and image0004.jpg. names
    // and centres grow together and keep equal lengths.
    for (int k = static_cast<int>(names.size()); k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "image%04d.jpg", k);
        names.push_back(name);
        centres.push_back(unknownPoint());
    }
    return *this;
}

ReconDataBuilder& ReconDataBuilder::imageName(int image, const std::string& name) {
    // Grows the list first so that the index exists; image must not be negative.
    images(image + 1);
    names[image] = name;
    return *this;
}

ReconDataBuilder& ReconDataBuilder::cameraCentre(int image, const Point3d& centre) {
    images(image + 1);
    centres[image] = centre;
    return *this;
}

ReconDataBuilder& ReconDataBuilder::track(const Track& track) {
    tracks.push_back(track);
    return *this;
}

ReconDataBuilder& ReconDataBuilder::slices(const std::vector<int>& firstImages,
                                           const std::vector<int>& sliceLengths, int cameraStride) {
    starts = firstImages;
    lengths = sliceLengths;
    stride = cameraStride;
    return *this;
}

ReconDataBuilder& ReconDataBuilder::current(const sliceData& s) {
    // The builder keeps its own copy, so the caller may change s afterwards; a second call
    // replaces the first slice.
    slice = std::make_unique<sliceData>(s);
    return *this;
}

ReconDataBuilder& ReconDataBuilder::stored(int middleImage, const sliceData& s) {
    // Two slices under one image are both recorded, and fill writes them in order, so the later
    // one wins.
    storedSlices.emplace_back(middleImage, s);
    return *this;
}

ReconDataBuilder& ReconDataBuilder::storedDefects(int middleImage, float forward, float backward) {
    defects.push_back(Defects{middleImage, forward, backward});
    return *this;
}

ReconDataBuilder& ReconDataBuilder::group(const std::vector<GroupCamera>& cameras) {
    groups.push_back(cameras);
    return *this;
}

ReconDataBuilder& ReconDataBuilder::resultPoint(const Point3d& point, const Point3d& colour,
                                                int sliceIndex) {
    points.push_back(point);
    colours.push_back(colour);
    pointSlices.push_back(sliceIndex);
    return *this;
}

// Replaces the tables it names and leaves other members of state and result as they were. The
// builder is only read, so one description can fill several states, each getting its own slice
// copies.
void ReconDataBuilder::fill(reconData& state, pointCloudResult& result) const {
    // This check comes before any write; the later ones throw when part of the state is already
    // replaced.
    if (state.W != width || state.H != height || result.W != width || result.H != height)
        throw std::logic_error("ReconDataBuilder: the state is made for another frame size");
    const int imageCount = static_cast<int>(names.size());
    state.countCameras = imageCount;
    state.bigCamTable = centres;
    result.filenames = names;

    state.vtable.clear();
    state.firstImage.clear();
    state.trackId.clear();
    state.bigPointTable.clear();
    state.bigPointTableIsNCort.clear();
    state.pointSlice.clear();
    state.pointColor.clear();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const Track& track = tracks[t];
        // The end may equal imageCount: with 5 images, first = 2 and 3 observations cover images 2
        // to 4 and pass, while a fourth observation throws.
        if (track.first < 0 ||
            track.first + static_cast<int>(track.observations.size()) > imageCount)
            throw std::logic_error("ReconDataBuilder: a track runs beyond the images");
        std::vector<trackPoint> list;
        // Not-seen markers are copied like other observations, which keeps entry k of the list at
        // image first + k.
        for (const Point2f& p : track.observations)
            list.push_back(trackPoint{p.x, p.y, p.x, p.y, static_cast<int32_t>(t)});
        // The tables from here to pointColor are parallel: entry t of each belongs to track t.
        state.vtable.push_back(list);
        state.firstImage.push_back(track.first);
        state.trackId.push_back(static_cast<int32_t>(t));
        state.bigPointTable.push_back(track.point);
        state.bigPointTableIsNCort.push_back(track.placed);
        state.pointSlice.push_back(track.writer);
        state.pointColor.push_back(track.colour);
    }
    state.trackCount = static_cast<int32_t>(tracks.size());

    state.mapStart.assign(starts.begin(), starts.end());
    state.mapLen.assign(lengths.begin(), lengths.end());
    state.camsInc = stride;
    // Clearing first drops slices left by an earlier fill, which resize alone would keep. Each
    // image then has a null entry until a stored slice takes it.
    state.sets.clear();
    state.sets.resize(static_cast<size_t>(imageCount));
    for (const auto& [image, s] : storedSlices) {
        if (image < 0 || image >= imageCount)
            throw std::logic_error("ReconDataBuilder: a stored slice beyond the images");
        state.sets[image] = std::make_unique<sliceData>(s);
    }
    // Runs after the stored slices are in place, because it writes into those copies; an image
    // whose entry is still null throws.
    for (const Defects& d : defects) {
        if (d.image < 0 || d.image >= imageCount || state.sets[d.image] == nullptr)
            throw std::logic_error("ReconDataBuilder: defects of a slice not stored");
        state.sets[d.image]->toNextResidual = d.forward;
        state.sets[d.image]->toPrevResidual = d.backward;
    }
    // Without a recorded slice, this also removes a current slice the state held before.
    state.current = slice ? std::make_unique<sliceData>(*slice) : nullptr;

    result.matrices.clear();
    result.matind.clear();
    // matrices and matind stay parallel: the same group and position give a matrix in one and its
    // image in the other.
    for (const std::vector<GroupCamera>& cameras : groups) {
        result.matrices.emplace_back();
        result.matind.emplace_back();
        for (const GroupCamera& c : cameras) {
            result.matrices.back().push_back(c.matrix);
            result.matind.back().push_back(c.image);
        }
    }
    result.bigBpData = points;
    result.bigBpDataColor = colours;
    result.bigBpDataSlice.assign(pointSlices.begin(), pointSlices.end());
}

}  // namespace recon_build
