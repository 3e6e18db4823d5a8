// The correspondence tables (makeCorteg), the back-projected points of a
// slice (bpCorteg, makeBpData), the uncalled plane fit and camera centre.

#include <gtest/gtest.h>

#include <cmath>

#include "lens_model.h"
#include "plane_fits.h"
#include "recon_random.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::makeRecord;
using recon_test::ReconState;
using recon_test::trueCamera;

// Cameras of current at the given images (no poses).
void setCameras(reconData& r, const std::vector<int>& images) {
    // Replaces the whole slice, so anything a test put into current before is gone. Only the image
    // index is set, which is enough for listing tracks; back-projection needs the lens and pose
    // filled in as well.
    r.current = std::make_unique<sliceData>();
    for (int image : images) {
        camRecord c;
        c.imageIndex = image;
        r.current->cid.push_back(c);
    }
}

// One track per span (first image, observation count) over `images` images;
// an observation at an image in `unseen` carries the not-seen marker.
void addTracks(reconData& r, int images, const std::vector<std::pair<int, int>>& spans,
               const std::vector<std::pair<int, int>>& unseen = {}) {
    for (int image = 0; image < images; ++image) {
        std::vector<recon_test::RecordPoint> points;
        for (size_t t = 0; t < spans.size(); ++t) {
            // k is the position of this image within the track's span; a value outside 0 to count
            // - 1 means that the track has no observation here.
            const int k = image - spans[t].first;
            if (k < 0 || k >= spans[t].second) continue;
            // The pairs in unseen are (track, image), not (first, count) as in spans. A marked
            // observation stays in the record and only its x becomes the marker.
            const bool marked =
                std::find(unseen.begin(), unseen.end(),
                          std::make_pair(static_cast<int>(t), image)) != unseen.end();
            // The last field is 1 at the final observation of a span and 2 before it. A span that
            // runs past the last image never gets its 1.
            points.push_back({static_cast<int>(t), marked ? -2000.0f : 300.0f + image, 200.0f,
                              k == spans[t].second - 1 ? 1 : 2});
        }
        r.addFrame(makeRecord(points));
    }
}

TEST(Correspondences, TracksThatEnoughCamerasSee) {
    struct Case {
        const char* name;
        std::vector<int> cameras;
        std::vector<std::pair<int, int>> spans;
        std::vector<std::pair<int, int>> unseen;
        std::vector<int32_t> listed;
    };
    // With cameras at images 10 to 17, span {10, 4} is seen by exactly 4 and listed, {14, 3} by 3
    // and {17, 5} by the last camera only, so both fall short. Span {0, 10} ends at image 9, just
    // before the first camera.
    const std::vector<int> eight = {10, 11, 12, 13, 14, 15, 16, 17};
    std::vector<int> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(10 + i);
    const std::vector<Case> cases = {
        // need 4 of 8: spans over 4, 3 cameras; one before, one at the last camera.
        // Tracks are numbered as they first appear.
        {"eight cameras need four",
         eight,
         {{0, 10}, {0, 40}, {10, 4}, {14, 3}, {17, 5}},
         {},
         {1, 2}},
        {"twenty cameras need five", twenty, {{10, 4}, {20, 5}, {25, 15}}, {}, {1, 2}},
        {"three cameras list nothing", {10, 11, 12}, {{0, 40}, {10, 3}}, {}, {}},
        {"a not-seen observation still counts", eight, {{10, 4}}, {{0, 11}, {0, 12}}, {0}},
        {"no cameras", {}, {{0, 40}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconState s;
        reconData& r = s.state();
        addTracks(r, 40, c.spans, c.unseen);
        setCameras(r, c.cameras);
        const std::string out = capturedStdout([&] { r.makeCorteg(); });
        EXPECT_EQ(r.current->hashindicesC, c.listed);
        // The count is printed right-aligned in 15 columns, so a list of 2 is looked for as 14
        // spaces and the digit.
        EXPECT_NE(out.find(std::string(15 - std::to_string(c.listed.size()).size(), ' ') +
                           std::to_string(c.listed.size()) + " current->hashindicesC.size()\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("makeCorteg time "), std::string::npos);
    }
}

// A slice of the scene's true cameras at frames first .. first + count - 1.
struct TrueSlice {
    scene::SceneTracks tracks;
    double sceneSize = 0.0;

    // Builds the tracks of the synthetic scene, stores them as records and places cameras with the
    // true poses in the slice, so that an error in the points comes from the back-projection and
    // not from the cameras. cid[j] belongs to frame first + j.
    TrueSlice(ReconState& s, const scene::TrackOptions& options, int first, int count) {
        const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(4);
        scene::CameraPath path;
        path.velocity = scene::Vec{0.05, 0.02, 0.0};
        path.yawRateDegrees = 0.4;
        const double fov = 50.0;
        // Five more frames than the last camera needs let tracks run on beyond the slice.
        const scene::SceneSequence sequence = scene::viewSequence(
            world, scene::coreIntrinsics(640, 480, fov), path, first + count + 5);
        tracks = scene::makeSceneTracks(world, sequence, fov, options);
        reconData& r = s.state();
        recon_test::addSceneRecords(r, tracks);
        // The intrinsics have to follow the new angle before trueCamera is handed the model below.
        s.model().DF_ANGLE = static_cast<float>(fov);
        updateIntrinsics(s.model());
        r.current = std::make_unique<sliceData>();
        for (int k = first; k < first + count; ++k)
            r.current->cid.push_back(trueCamera(tracks, k, s.model()));
        sceneSize = 8.0;
    }
};

struct PointErrors {
    double worst = 0.0;
    double medianRelative = 0.0;
    size_t count = 0;
};

// hashindicesC[i] and bpPoints[i] describe the same track, and the id is used directly as an index
// into the true tracks. The worst error is a plain distance, whereas the median is relative to the
// distance from the middle camera, because depth errors grow with distance.
PointErrors pointErrors(const reconData& r, const scene::SceneTracks& tracks, bool inliersOnly) {
    const sliceData& slice = *r.current;
    const Point3d C = slice.cid[slice.cid.size() / 2].centre;
    PointErrors e;
    std::vector<double> relative;
    for (size_t i = 0; i < slice.hashindicesC.size(); ++i) {
        const scene::TrackTruth& truth = tracks.tracks[slice.hashindicesC[i]];
        // One outlier observation is enough to leave the whole track out when only inliers are
        // wanted.
        if (inliersOnly && std::count(truth.outlier.begin(), truth.outlier.end(), 1) > 0) continue;
        const double d = recon_test::distance(slice.bpPoints[i], truth.world);
        e.worst = std::max(e.worst, d);
        relative.push_back(d / recon_test::distance(C, truth.world));
    }
    e.count = relative.size();
    e.medianRelative = recon_test::median(relative);
    return e;
}

TEST(Correspondences, TrueCamerasPlaceTheTrackPoints) {
    struct Case {
        const char* name;
        scene::TrackOptions options;
        bool trueLens;
        double worstOfSceneSize;
        double medianOfDistance;
    };
    scene::TrackOptions lens;
    lens.k0 = 0.006;
    lens.k1 = -3e-4;
    scene::TrackOptions noisy;
    noisy.pixelNoise = 0.5;
    // The worst error is limited as a share of the scene size of 8 m, so 2e-4 allows 1.6 mm. With
    // pixel noise, tracks of little parallax can land far off, so that limit is wide and the
    // median carries the check.
    const Case cases[] = {
        // The unit directions' single-precision lengths leave each projector
        // a residue of about 1e-7 along its ray; on tracks of little parallax
        // (0.05 rad) it moves points by up to 0.3 mm at 4 m (with exact
        // lengths: 5 um).
        {"noise-free, K = 0", {}, false, 2e-4, 1e-5},
        {"noise-free, K true", lens, true, 2e-4, 1e-5},
        {"0.5 px noise", noisy, false, 1.0, 0.003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconState s;
        const TrueSlice slice(s, c.options, 10, 20);
        reconData& r = s.state();
        // Without correction bpCorteg leaves bpPoints as they are, so it has to be on even in the
        // cases where the lens coefficients are zero.
        s.model().correctionOn = true;
        if (c.trueLens) s.model().correction = LensCoefficients{c.options.k0, c.options.k1, 0.0};
        capturedStdout([&] { r.makeBpData(); });
        ASSERT_GT(r.current->hashindicesC.size(), 100u);
        ASSERT_EQ(r.current->bpPoints.size(), r.current->hashindicesC.size());
        const PointErrors e = pointErrors(r, slice.tracks, false);
        std::printf(
            "%-20s %zu points: worst %.3g m (%.3g of the scene), median %.3g of the camera "
            "distance\n",
            c.name, e.count, e.worst, e.worst / slice.sceneSize, e.medianRelative);
        EXPECT_LT(e.worst / slice.sceneSize, c.worstOfSceneSize);
        EXPECT_LT(e.medianRelative, c.medianOfDistance);
        // Every true point lies in front of the middle camera.
        EXPECT_EQ(r.current->bpData.size(), r.current->bpPoints.size());
        EXPECT_EQ(r.current->bpDataColor.front().z, 0.0);
        EXPECT_EQ(r.current->bpDataColor.front().x, 255.0);
    }
}

TEST(Correspondences, BackProjectionEdgeCases) {
    ReconState s;
    reconData& r = s.state();
    TrueSlice slice(s, {}, 10, 6);
    // Off: bpPoints stay as they are, only the timing line.
    r.current->bpPoints = {Point3d{1, 2, 3}};
    std::string out = capturedStdout([&] { r.bpCorteg(); });
    EXPECT_EQ(r.current->bpPoints.size(), 1u);
    EXPECT_EQ(out.rfind("bpCorteg time ", 0), 0u) << out;
    EXPECT_TRUE(r.current->hashindicesC.empty());

    // The middle camera of 4 and of 5 cameras is cid[2]; a point on the
    // plane through its centre perpendicular to it is not kept.
    for (size_t cameras : {4u, 5u}) {
        SCOPED_TRACE(cameras);
        r.current->cid.resize(cameras);
        for (camRecord& c : r.current->cid) c.centre = Point3d{100, 0, 0};
        r.current->cid[2].centre = Point3d{0, 0, 10};
        // Correction is still off, so these points reach the cut unchanged. z = 9.999 is kept, z =
        // 10 on the plane and z = 11 beyond it are not.
        r.current->bpPoints = {Point3d{5, 5, 9.999}, Point3d{5, 5, 10.0}, Point3d{0, 0, 11}};
        capturedStdout([&] { r.makeBpData(); });
        ASSERT_EQ(r.current->bpData.size(), 1u);
        EXPECT_EQ(r.current->bpData[0].z, 9.999);
    }

    // No cameras: empty lists.
    r.current->cid.clear();
    r.current->hashindicesC.clear();
    s.model().correctionOn = true;
    out = capturedStdout([&] { r.makeBpData(); });
    EXPECT_TRUE(r.current->bpPoints.empty());
    EXPECT_TRUE(r.current->bpData.empty());
    EXPECT_NE(out.find("              0 current->bpData.size()\n"), std::string::npos) << out;
}

TEST(Correspondences, ATrackSeenByOneCameraGivesTheOrigin) {
    ReconState s;
    reconData& r = s.state();
    // Track 0 over images 0 .. 9, seen only in image 4.
    std::vector<std::pair<int, int>> unseen;
    // Track 0 keeps its real position in image 4 only. Its marked observations still count for the
    // listing, which is why it gets a point at all; track 1 has the same span without marks and
    // serves as the control.
    for (int image = 0; image < 10; ++image)
        if (image != 4) unseen.push_back({0, image});
    addTracks(r, 10, {{0, 10}, {0, 10}}, unseen);
    setCameras(r, {2, 3, 4, 5, 6, 7});
    for (size_t k = 0; k < r.current->cid.size(); ++k) {
        camRecord& c = r.current->cid[k];
        c.height = 480;
        setCameraFov(c, 40.0f);
        c.cx = 320;
        c.cy = 240;
        c.pose = Matrix<double>(4, 4);
        // Only the diagonal and the x translation are written, so the rest of the pose relies on a
        // new matrix starting at zero. The cameras all look the same way and stand 0.1 apart along
        // x.
        for (int i = 0; i < 4; ++i) c.pose.at(i, i) = 1.0;
        c.pose.at(0, 3) = -0.1 * static_cast<double>(k);
    }
    s.model().correctionOn = true;
    capturedStdout([&] { r.bpCorteg(); });
    ASSERT_EQ(r.current->bpPoints.size(), 2u);
    // A single ray fixes no depth, so the track gets the origin, and its entry stays in the list
    // to keep bpPoints in step with hashindicesC.
    EXPECT_EQ(r.current->bpPoints[0].x, 0.0);
    EXPECT_EQ(r.current->bpPoints[0].z, 0.0);
    EXPECT_NE(r.current->bpPoints[1].z, 0.0);
}

TEST(Correspondences, CameraCentreFromTracksFindsTheTrueCentre) {
    ReconState s;
    reconData& r = s.state();
    TrueSlice slice(s, {}, 10, 5);
    const int k = 2;
    const int image = r.current->cid[k].imageIndex;
    std::vector<Point3d> points;
    std::vector<int32_t> ids;
    for (size_t t = 0; t < slice.tracks.tracks.size(); ++t) {
        const scene::TrackTruth& truth = slice.tracks.tracks[t];
        // A track covers the images from first up to, but not including, first + length.
        if (image < truth.first || image >= truth.first + truth.length) continue;
        points.push_back(Point3d{truth.world.x, truth.world.y, truth.world.z});
        ids.push_back(static_cast<int32_t>(t));
    }
    // Unusable points and tracks the image does not show are left out.
    points.insert(points.begin(), Point3d{0.0, 1.0, 1.0});
    ids.insert(ids.begin(), ids.front());
    points.push_back(Point3d{NAN, 1.0, 1.0});
    ids.push_back(ids.back());
    ASSERT_GT(points.size(), 100u);
    double score = 0.0;
    // The camera is given by its index k in the slice, not by its image index.
    const Point3d centre = r.cameraCentreFromTracks(*r.current, points, ids, k, &score);
    const Point3d truth = r.current->cid[k].centre;
    const double error = std::sqrt((centre.x - truth.x) * (centre.x - truth.x) +
                                   (centre.y - truth.y) * (centre.y - truth.y) +
                                   (centre.z - truth.z) * (centre.z - truth.z));
    std::printf("camera centre from %zu tracks: %.3g m from the truth, score %.3g\n", points.size(),
                error, score);
    EXPECT_LT(error, 1e-3);
    EXPECT_LT(score, 1e-3);
}

TEST(PlaneFit, RandomSampleFitOfAPlane) {
    // z = 0.2 x - 0.1 y + 3: 0.2/3 x - 0.1/3 y - 1/3 z + 1 = 0.
    auto onPlane = [](double x, double y) { return Point3d{x, y, 0.2 * x - 0.1 * y + 3.0}; };
    std::vector<Point3d> clean, mixed;
    // The integer operations lay out a 10 x 10 grid: i = 37 gives x = 7, y = 3 and z = 1.4 - 0.3 +
    // 3 = 4.1.
    for (int i = 0; i < 100; ++i) clean.push_back(onPlane(i % 10, i / 10));
    for (int i = 0; i < 2000; ++i) {
        const double x = (i * 37 % 101) * 0.1, y = (i * 53 % 97) * 0.1;
        // Seven of every ten points lie on the plane; the others have z from 5 to 11, while the
        // plane itself stays between about 2 and 5 over this area.
        mixed.push_back(i % 10 < 7 ? onPlane(x, y) : Point3d{x, y, 3.0 + 2.0 + (i % 7)});
    }
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        double t;
        double mean;
    };
    // The expected mean counts a far point as t and not as its full distance: 30 % of the points
    // at 0.5 and the rest at 0 give 0.15.
    const Case cases[] = {
        {"all on the plane", clean, 0.5, 0.0},
        {"30 % far off the plane", mixed, 0.5, 0.3 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconRandom random;
        double plane[5];
        double mean = 0.0;
        const std::string out =
            capturedStdout([&] { mean = fitPlaneRansac(c.points, plane, c.t, random); });
        EXPECT_NEAR(mean, c.mean, 0.02);
        EXPECT_NE(out.find(" meanDist\n"), std::string::npos);
        EXPECT_EQ(plane[3], 1.0);
        EXPECT_NEAR(plane[0], 0.2 / 3.0, 1e-6);
        EXPECT_NEAR(plane[1], -0.1 / 3.0, 1e-6);
        EXPECT_NEAR(plane[2], -1.0 / 3.0, 1e-6);
        // plane[4] is the factor that turns the plane equation's value into a distance, here about
        // 2.93. For (0, 0, 4) the equation gives -1/3, which makes a distance of about 0.98.
        EXPECT_NEAR(
            plane[4],
            1.0 / std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]), 1e-9);
    }
}

TEST(PlaneFit, WithoutAUsableTripleNothingIsFitted) {
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        bool drawn;
        double mean;
    };
    // Fewer than three points return before any random draw, while the third case draws its
    // triples but finds none to use. The mean of 1.0 exceeds t = 0.5, so it cannot be taken for a
    // mean of limited distances.
    const Case cases[] = {
        {"no points", {}, false, NAN},
        {"two points", {{1, 0, 0}, {0, 1, 0}}, false, 1.0},
        // d = 1 cannot describe a plane through the origin.
        {"a plane through the origin", {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconRandom random, fresh;
        // The nines make sure that the zeros and the 1 checked below were written by the fit.
        double plane[5] = {9, 9, 9, 9, 9};
        double mean = 0.0;
        capturedStdout([&] { mean = fitPlaneRansac(c.points, plane, 0.5, random); });
        // NaN is equal to nothing, not even itself, so this case needs its own check.
        if (std::isnan(c.mean)) {
            EXPECT_TRUE(std::isnan(mean));
        } else {
            EXPECT_EQ(mean, c.mean);
        }
        EXPECT_EQ(plane[0], 0.0);
        EXPECT_EQ(plane[3], 1.0);
        EXPECT_EQ(plane[4], 0.0);
        // Both generators start alike, so equal next draws mean that the fit took nothing from
        // random.
        EXPECT_EQ(random.draw() != fresh.draw(), c.drawn);
    }
}

}  // namespace
