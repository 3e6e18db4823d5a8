// The slice finalisation on a hand-made state of four stored slices, each in
// a frame of its own with known transforms: the walks' order from the current
// slice, the first write, the recomputed and the stored neighbour transforms,
// the direct fits, the angle step and its bounds; the transform between
// neighbouring slices and the accumulated inverse, one table of edge cases
// each.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "matrix_algebra.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "recon_builder.h"
#include "recon_frame_support.h"
#include "recon_test_support.h"
#include "slice_finalisation.h"
#include "slice_transforms.h"
#include "transform_compose.h"
#include "triangle_apex.h"

namespace {

using namespace point_algebra;
using recon_build::cameraLookingAt;
using recon_build::ReconDataBuilder;
using recon_build::sliceInFrame;
using recon_build::Track;
using recon_test::capturedStdout;
using recon_test::CommonFrame;
using recon_test::largestOwnFrameChange;
using recon_test::largestProductChange;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

constexpr int kSlices = 4;
// The last slice ends at image 3 * 3 + 5 = 14, so image 15 belongs to no slice and shows what an
// untouched camera entry looks like.
constexpr int kImages = 16;
constexpr int kCamerasPerSlice = 6;
constexpr int kTracksPerSlice = 24;

// Slice k: images 3k .. 3k + 5, tracks 12k .. 12k + 23 (neighbours share
// 12, the leading 17 of each list are written), middle image 3k + 3.
int firstImageOf(int k) { return 3 * k; }
// This image number is also the key of the stored slice in r.sets: 3, 6, 9 and 12 for the four
// slices.
int middleImageOf(int k) { return 3 * k + kCamerasPerSlice / 2; }

// The frame of slice k: a similarity (angles kept, so every recomputed
// angle defect is 0 but for rounding).
Matrix<double> frameOf(int k) {
    // Even slice 0 has a frame that differs from the world's (a rotation and a shift of 0.2 in z),
    // so a walk that forgot a transform could not pass by luck.
    Matrix<double> G = identityMatrix(4);
    axisAngleRotation4(G, 9.0f * (k + 1), 0.2f, 1.0f, 0.4f * k);
    G *= 1.0 + 0.25 * k;
    // The scaling also hit the corner element, which has to be 1 again for an affine matrix. The
    // translation is written after the scaling and so stays unscaled: slice 2 gets (1.4, -0.6,
    // 0.4) as written.
    G.at(3, 3) = 1.0;
    G.at(0, 3) = 0.7 * k;
    G.at(1, 3) = -0.3 * k;
    G.at(2, 3) = 0.2 + 0.1 * k;
    return G;
}

std::vector<Point3d> worldPoints() {
    std::vector<Point3d> points;
    // The last slice ends at track 12 * 3 + 23 = 59, so 12 * (4 + 1) = 60 points cover every
    // track. A point's position in the list is its track number.
    for (int t = 0; t < 12 * (kSlices + 1); ++t)
        points.push_back(Point3d{0.3 * t * 0.25 + std::sin(t * 1.3), std::cos(t * 0.7) * 1.2,
                                 -5.0 - 2.0 * std::fmod(t * 0.618, 1.0)});
    return points;
}

std::vector<camRecord> worldCameras(int k) {
    std::vector<camRecord> cameras;
    for (int i = 0; i < kCamerasPerSlice; ++i) {
        // The centre depends on the image number alone, so the three images that two neighbouring
        // slices share have the same world camera in both. Image 3, for example, is camera 3 of
        // slice 0 and camera 0 of slice 1.
        const int image = firstImageOf(k) + i;
        const Point3d c{0.3 * image, 0.05 * (image % 3), 0.0};
        cameras.push_back(cameraLookingAt(image, c, Point3d{c.x, 0.0, -10.0}, 640, 480, 45.0f));
    }
    return cameras;
}

std::vector<int32_t> tracksOf(int k) {
    std::vector<int32_t> tracks;
    for (int t = 12 * k; t < 12 * k + kTracksPerSlice; ++t) tracks.push_back(t);
    return tracks;
}

sliceData sliceOf(int k) {
    // Cameras and points are expressed in the slice's own frame, so the same world track has
    // different coordinates in two slices and only the right transform brings them together.
    sliceData slice = sliceInFrame(worldCameras(k), tracksOf(k), worldPoints(), frameOf(k));
    slice.fov = 45.0;
    slice.aspect = 1.0f;
    slice.centerX = 320.0f;
    slice.centerY = 240.0f;
    // Two back-projection points per slice, tagged by their slice.
    slice.bpData = {transformPoint(frameOf(k), Point3d{1, 1, -6}),
                    transformPoint(frameOf(k), Point3d{-1, 0, -7})};
    slice.bpDataColor = {Point3d{255, 255, 0}, Point3d{255, 255, 0}};
    return slice;
}

// The true transform carrying slice a's points onto slice b's.
Matrix<double> trueTransform(int a, int b) {
    // Read from right to left: the inverse takes slice a's coordinates back to the world, then b's
    // frame is applied. Swapping the factors would give a different matrix, since the frames do
    // not commute.
    return multiply(frameOf(b), invertedMatrix(frameOf(a)));
}

psv walkParams(int commonTrans) {
    psv params = scene::reconParamsBlock();
    // With limits this wide no pair is dropped for its distance, so the fits see all shared tracks
    // they look at.
    reconKey(params, "iterate", "maxPointTransLen").rFloat() = 1e9f;
    reconKey(params, "iterate", "transPerc").rFloat() = 100.0f;
    reconKey(params, "iterate", "commonTrans").rInt() = commonTrans;
    // These two set the bounds of the angle step: 40 / 2 = 20 below and 1.5 * 60 = 90 above.
    reconKey(params, "initSeg", "angleStart").rInt() = 40;
    reconKey(params, "initSeg", "angleStop").rInt() = 60;
    return params;
}

// The state before finalizeSlice of slice `cs`: every slice stored with its
// true neighbour transforms (and the given defects), current a copy of
// slice cs with wrong ones, built.
struct FourSlices {
    // The order of the members matters: s is built from params, and r and m refer into s. Some
    // tests edit params after construction and expect finalizeSlice to see the change.
    psv params;
    ReconState s;
    reconData& r = s.state();
    pointCloudResult& m = s.model();

    FourSlices(int cs, int commonTrans = 0, const std::vector<float>& forwardDefects = {},
               const std::vector<float>& backwardDefects = {})
        : params(walkParams(commonTrans)), s(640, 480, params) {
        ReconDataBuilder b(640, 480);
        b.images(kImages);
        for (size_t i = 0; i < worldPoints().size(); ++i) b.track(Track{0, {}, Point3d{}, {0, 255, 0}, 0, -1});
        std::vector<int> starts, lengths;
        // The end slices keep one transform unset, since slice 0 has no predecessor and slice 3 no
        // successor. Defect lists may be shorter than four; the missing entries count as 0.
        for (int k = 0; k < kSlices; ++k) {
            starts.push_back(firstImageOf(k));
            lengths.push_back(kCamerasPerSlice);
            sliceData slice = sliceOf(k);
            if (k + 1 < kSlices) slice.toNext = trueTransform(k, k + 1);
            if (k > 0) slice.toPrev = trueTransform(k, k - 1);
            b.stored(middleImageOf(k), slice);
            b.storedDefects(
                middleImageOf(k),
                k < static_cast<int>(forwardDefects.size()) ? forwardDefects[k] : 0.0f,
                k < static_cast<int>(backwardDefects.size()) ? backwardDefects[k] : 0.0f);
        }
        sliceData current = sliceOf(cs);
        // Neither matrix is a true neighbour transform, so a walk that used them instead of
        // fitting new ones would put the points in the wrong place.
        current.toNext = identityMatrix(4);
        current.toPrev = identityMatrix(4);
        current.toNext *= 3.0;
        b.slices(starts, lengths, 1);
        b.current(current);
        b.fill(r, m);
        // The walk starts at sInd. The unsaved flag has to be set as well, because finalizeSlice
        // changes nothing for a slice without it.
        r.sInd = cs;
        r.current->unsaved = true;
    }
    std::string finalize() {
        return capturedStdout([&] { r.finalizeSlice(); });
    }
};

// The first slice of the walk order from cs (cs, later, earlier) whose
// leading 17 tracks hold t; -1 for none.
int expectedWriter(int t, int cs) {
    // From cs = 1 the order is 1, 2, 3, 0. Track 14 lies in the leading parts of slices 0 (0 ..
    // 16) and 1 (12 .. 28), so slice 1 writes it; from cs = 0 it would be slice 0. Tracks from 53
    // on are in no leading part and give -1.
    std::vector<int> order;
    for (int k = cs; k < kSlices; ++k) order.push_back(k);
    for (int k = cs - 1; k >= 0; --k) order.push_back(k);
    for (int k : order)
        if (t >= 12 * k && t < 12 * k + 17) return k;
    return -1;
}

double distance(const Point3d& a, const Point3d& b) { return length(a - b); }

TEST(SliceFinalisation, TheWalksWriteEveryStoredSliceInTheFrameOfTheCurrentOne) {
    struct Case {
        const char* name;
        int cs;
        int commonTrans;
    };
    // The starts cover both ends and the inside of the chain, since the backward walk is empty at
    // slice 0 and the forward one has no neighbour to go to at slice 3. The last two rows repeat a
    // start with commonTrans on and must give the same result.
    const Case cases[] = {
        {"the first slice: no backward walk", 0, 0},
        {"an inner slice", 1, 0},
        {"another inner slice", 2, 0},
        {"the last slice: the forward walk writes it and stops", 3, 0},
        {"direct fits from an inner slice", 1, 1},
        {"direct fits from the last slice", 3, 1},
    };
    const std::vector<Point3d> world = worldPoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FourSlices f(c.cs, c.commonTrans);
        f.finalize();
        const Matrix<double> G = frameOf(c.cs);
        // Fewer than 100 points: findCenterMatrix leaves the frame of cs.
        size_t placed = 0;
        for (size_t t = 0; t < world.size(); ++t) {
            SCOPED_TRACE(t);
            // Whoever writes a point, it must land where the frame of cs puts it. The writer
            // matters for the slice tag and for the points that stay unwritten, which keep the
            // mark 1e16.
            const int writer = expectedWriter(static_cast<int>(t), c.cs);
            EXPECT_EQ(f.r.bigPointTableIsNCort[t], writer >= 0 ? 1 : 0);
            if (writer < 0) {
                EXPECT_EQ(f.r.bigPointTable[t].x, 1e16);
                continue;
            }
            ++placed;
            EXPECT_EQ(f.r.pointSlice[t], writer);
            EXPECT_LT(distance(f.r.bigPointTable[t], transformPoint(G, world[t])), 1e-9);
        }
        // The leading parts 0 .. 16, 12 .. 28, 24 .. 40 and 36 .. 52 join into 0 .. 52, which is
        // 53 tracks for any start.
        EXPECT_EQ(placed, 53u);
        for (int k = 0; k < kSlices; ++k)
            for (const camRecord& camera : worldCameras(k))
                EXPECT_LT(
                    distance(f.r.bigCamTable[camera.imageIndex], transformPoint(G, camera.centre)),
                    1e-9);
        EXPECT_EQ(f.r.bigCamTable[15].x, 1e16);
        // One group per stored slice: the world's camera matrices in cs's frame.
        ASSERT_EQ(f.m.matrices.size(), 4u);
        // A world pose expects world coordinates. For points given in the frame of cs, the inverse
        // has to come first and the pose after it, hence the inverse as the right factor.
        const Matrix<double> Ginverse = invertedMatrix(G);
        for (int k = 0; k < kSlices; ++k) {
            const std::vector<camRecord> cameras = worldCameras(k);
            ASSERT_EQ(f.m.matrices[k].size(), cameras.size());
            for (size_t i = 0; i < cameras.size(); ++i) {
                EXPECT_EQ(f.m.matind[k][i], cameras[i].imageIndex);
                const Matrix<double> expected = multiply(cameras[i].pose, Ginverse);
                for (int e = 0; e < 16; ++e)
                    EXPECT_NEAR(f.m.matrices[k][i].data[e], expected.data[e], 1e-9);
            }
        }
        EXPECT_LT(largestOwnFrameChange(f.r, f.m), 1e-9);
        // The back-projection points in the walk order, tagged.
        ASSERT_EQ(f.m.bigBpData.size(), 8u);
        // Four slices with two points each make 8, and the walk begins at cs, so its pair comes
        // first.
        EXPECT_EQ(f.m.bigBpDataSlice[0], c.cs);
        EXPECT_EQ(f.m.bigBpDataSlice[1], c.cs);
        EXPECT_LT(distance(f.m.bigBpData[0], transformPoint(G, Point3d{1, 1, -6})), 1e-9);
        // The current slice was stored, its flag cleared.
        EXPECT_FALSE(f.r.current->unsaved);
        // A second call does nothing but its first line.
        const CommonFrame before = CommonFrame::of(f.r, f.m);
        // The first call cleared the unsaved flag, so this one must leave the tables as they were;
        // a repeated walk would, for example, append the back-projection points again.
        f.finalize();
        EXPECT_TRUE(recon_test::sameTables(before, CommonFrame::of(f.r, f.m)));
    }
}

// Spoils one stored transform and looks at which start still uses it. A stored transform between
// two other slices is taken as it is, while those of the current slice are replaced by new fits
// and saved with it.
TEST(SliceFinalisation, OnlyTheCurrentSlicesTransformsAreFittedAnew) {
    // Slice 2's stored forward transform is off by a scale of 2.
    Matrix<double> S = identityMatrix(4);
    S *= 2.0;
    S.at(3, 3) = 1.0;
    const std::vector<Point3d> world = worldPoints();
    for (int cs : {1, 2}) {
        SCOPED_TRACE(cs);
        FourSlices f(cs);
        // S is the right factor, so it acts first, in slice 2's own frame. Its corner was set back
        // to 1, which makes it a true scaling by 2.
        f.r.sets[middleImageOf(2)]->toNext = multiply(trueTransform(2, 3), S);
        f.finalize();
        // From cs = 1 the walk chains through it: slice 3's own tracks land
        // at G1 G2^-1 S^-1 G2 X. From cs = 2 it is fitted anew.
        const Matrix<double> G = frameOf(cs);
        // A point X is G3 X in slice 3. The inverse of the spoiled step gives S^-1 G2 X in slice
        // 2, and the inverse of the step from 1 to 2 then adds G1 G2^-1 in front.
        const Matrix<double> distorted =
            multiply(multiply(multiply(frameOf(1), invertedMatrix(frameOf(2))), invertedMatrix(S)),
                     frameOf(2));
        // Slice 2 comes before slice 3 in both walks and writes up to track 40, so tracks 41 .. 52
        // are left to slice 3 and show its transform alone.
        for (int t = 41; t < 53; ++t) {
            ASSERT_EQ(f.r.pointSlice[t], 3);
            const Point3d expected = transformPoint(cs == 1 ? distorted : G, world[t]);
            EXPECT_LT(distance(f.r.bigPointTable[t], expected), 1e-9) << t;
        }
        // The stored copy of the current slice holds the refit transforms.
        const sliceData& stored = *f.r.sets[middleImageOf(cs)];
        // Both starts are inner slices, so the neighbours cs - 1 and cs + 1 exist.
        const Matrix<double> next = trueTransform(cs, cs + 1), previous = trueTransform(cs, cs - 1);
        for (int e = 0; e < 16; ++e) {
            EXPECT_NEAR(stored.toNext.data[e], next.data[e], 1e-9);
            EXPECT_NEAR(stored.toPrev.data[e], previous.data[e], 1e-9);
        }
        EXPECT_NEAR(stored.toNextResidual, 0.0f, 1e-5);
        EXPECT_LT(largestOwnFrameChange(f.r, f.m), 1e-9);
    }
}

TEST(SliceFinalisation, TheAngleDefectMovesTheSliceAngleByAtMost002) {
    // From cs = 1 the defect sums slice 1's two refit defects (0 for the
    // similarities) and slice 2's stored forward one over 18 cameras:
    // delta = 6 r 4 angleCorrM / 18.
    struct Case {
        const char* name;
        float storedDefect;
        double startAngle;
        bool fullRun;
        double endAngle;
    };
    // With angleCorrM at 1, a defect of 0.375 gives 6 * 0.375 * 4 / 18 = 0.5, -2.25 gives -3 and
    // 0.0075 gives 0.01. The first two exceed the step limit and are cut to 0.02; the third is
    // applied in full. Near the bounds, 89.99 + 0.02 is cut to 90 and 20.01 - 0.02 is raised to
    // 20.
    const Case cases[] = {
        {"delta 0.5 steps by +0.02", 0.375f, 45.0, false, 45.02},
        {"delta -3 steps by -0.02", -2.25f, 45.0, false, 44.98},
        {"delta 0.01 steps by 0.01", 0.0075f, 45.0, false, 45.01},
        {"at most 1.5 angleStop", 0.375f, 89.99, false, 90.0},
        {"at least angleStart / 2", -2.25f, 20.01, false, 20.0},
        {"the full run keeps the angle", 0.375f, 45.0, true, 45.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 2 is slice 2's forward defect, which the walk from slice 1 passes on its way to
        // slice 3.
        FourSlices f(1, 0, {0.0f, 0.0f, c.storedDefect, 0.0f});
        f.r.current->fov = c.startAngle;
        // These differ from the stored slices' 320, 240 and 1, so the model can have got them only
        // from the current slice.
        f.r.current->centerX = 310.0f;
        f.r.current->centerY = 250.0f;
        f.r.current->aspect = 1.1f;
        f.m.fullRun = c.fullRun;
        f.finalize();
        EXPECT_NEAR(f.r.current->fov, c.endAngle, 1e-6);
        // The model has to receive the angle after the step; the starting value would fail here in
        // the rows that move it.
        EXPECT_EQ(f.m.DF_ANGLE, static_cast<float>(f.r.current->fov));
        EXPECT_EQ(f.m.center.x, 310.0f);
        EXPECT_EQ(f.m.center.y, 250.0f);
        EXPECT_EQ(f.m.aspect, 1.1f);
    }
}

TEST(SliceFinalisation, TheAngleStepAlone) {
    struct Case {
        double angle;
        float delta;
        double expected;
    };
    // The last two rows have no step at all: the bounds still apply, so 10 is raised to 20 and 95
    // is lowered to 90.
    const Case cases[] = {
        {45.0, 0.5f, 45.02},
        {45.0, -3.0f, 44.98},
        {45.0, 0.01f, 45.0 + 0.01f},
        // 0.02f widened is below 0.02: a step by delta itself.
        {45.0, 0.02f, 45.0 + 0.02f},
        {45.0, -0.02f, 45.0 - 0.02f},
        {89.99, 0.5f, 90.0},
        {20.01, -3.0f, 20.0},
        {10.0, 0.0f, 20.0},
        {95.0, 0.0f, 90.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.angle) + " " + std::to_string(c.delta));
        // Delta is a float and is widened before it is added. The expected sums therefore use
        // 0.01f and 0.02f, as 0.01 and 0.02 would differ by more than this comparison allows.
        EXPECT_DOUBLE_EQ(nudgedSliceAngle(c.angle, c.delta, 40, 60), c.expected);
    }
}

// finalizeSlice of `current`, built, with nothing stored (one slice of six
// images).
void finalizeAlone(ReconState& s, const sliceData& current) {
    ReconDataBuilder b(640, 480);
    b.images(kImages);
    for (size_t t = 0; t < worldPoints().size(); ++t)
        b.track(Track{0, {}, Point3d{}, {0, 255, 0}, 0, -1});
    // One slice only and no call of b.stored, so the current slice has no neighbour on either side
    // when it is finalised.
    b.slices({0}, {6}, 1);
    b.current(current);
    b.fill(s.state(), s.model());
    s.state().current->unsaved = true;
    capturedStdout([&] { s.state().finalizeSlice(); });
}

TEST(SliceFinalisation, EdgeCases) {
    {
        SCOPED_TRACE("one stored slice: identity, no transform, no angle step");
        psv params = walkParams(0);
        ReconState s(640, 480, params);
        sliceData current = sliceOf(0);
        // Differs from the 45 of sliceOf and lies inside the bounds of 20 and 90, so any step or
        // reset of the angle would be seen.
        current.fov = 51.0;
        finalizeAlone(s, current);
        EXPECT_EQ(s.model().matrices.size(), 1u);
        EXPECT_EQ(s.state().current->fov, 51.0);
        EXPECT_EQ(s.model().DF_ANGLE, 51.0f);
        const sliceData& stored = *s.state().sets[3];
        EXPECT_EQ(stored.toNextResidual, 0.0f);
        // Equality without a tolerance: with one slice the point must arrive as it was, not
        // through a fitted matrix that is merely close to the identity.
        EXPECT_EQ(s.state().bigPointTable[5].x, current.GlobRes[5].x);
    }
    {
        SCOPED_TRACE("an inlier share of 0.5 over 11 points writes j = 0 .. 5");
        psv params = walkParams(0);
        reconKey(params, "iterate", "inliersPerc").rFloat() = 50.0f;
        ReconState s(640, 480, params);
        sliceData current = sliceOf(0);
        // Points and track numbers are parallel lists and are cut together. The limit 11 * 0.5 =
        // 5.5 is not rounded down here, so j = 5 still passes and six points are written.
        current.GlobRes.resize(11);
        current.hashindices.resize(11);
        finalizeAlone(s, current);
        for (int t = 0; t < 12; ++t) EXPECT_EQ(s.state().bigPointTableIsNCort[t], t < 6 ? 1 : 0);
    }
    {
        SCOPED_TRACE("a stored slice with fewer tracks than points stops the walk");
        FourSlices f(1);
        // Five track numbers now face 24 points, so the lists no longer match. The walk has to
        // report this by an exception, not read past the shorter list.
        f.r.sets[middleImageOf(3)]->hashindices.resize(5);
        EXPECT_NE(thrownText([&] { f.r.finalizeSlice(); }).find("broken invariant"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("a slice that was never built does nothing");
        FourSlices f(1);
        f.r.current->unsaved = false;
        const CommonFrame before = CommonFrame::of(f.r, f.m);
        f.finalize();
        EXPECT_TRUE(recon_test::sameTables(before, CommonFrame::of(f.r, f.m)));
    }
    {
        SCOPED_TRACE("a current slice of one camera is refused naming it");
        FourSlices f(1);
        // The number in the expected message is the slice index, 1, and not the key of its middle
        // image, 6.
        f.r.current->cid.resize(1);
        EXPECT_EQ(thrownText([&] { f.r.finalizeSlice(); }),
                  "finalizeSlice: slice 1 has fewer than two cameras");
    }
    for (const char* key : {"commonTrans", "angleCorrM"}) {
        SCOPED_TRACE(key);
        FourSlices f(1);
        // The key is taken out after the state was built, so the exception comes from
        // finalizeSlice looking it up and names the key that is missing.
        f.params["recon"]["iterate"].remove(key, true);
        EXPECT_EQ(thrownText([&] { f.r.finalizeSlice(); }), "[" + std::string(key) + "] not found");
    }
}

// The neighbour transform's pairs and fit: a source slice of `cameras`
// cameras and a target with the same tracks, mapped by M.
struct PairScene {
    // Here too params has to come before s, because withKeys edits it while s is being
    // initialised. The tests that later change p.params rely on the fit seeing those changes.
    psv params;
    ReconState s;
    reconData& r = s.state();
    sliceData source, target;

    PairScene(int points, int cameras, float tolerance, int mergeCameras, float crossAdd,
              float inliersPerc = 100.0f)
        : params(scene::reconParamsBlock()),
          s(640, 480, withKeys(tolerance, mergeCameras, crossAdd, inliersPerc)) {
        r.bigPointTable.assign(points, Point3d{1e12, 1e12, 1e12});
        std::vector<camRecord> world;
        // The centres lie on the x axis, 0.25 apart, so with five cameras the middle one is at
        // (0.5, 0, 0). Tests below use both the straight line and that position.
        for (int k = 0; k < cameras; ++k)
            world.push_back(cameraLookingAt(k, Point3d{0.25 * k, 0.0, 0.0},
                                            Point3d{0.25 * k, 0, -9}, 640, 480, 45.0f));
        std::vector<int32_t> tracks;
        for (int t = 0; t < points; ++t) tracks.push_back(t);
        std::vector<Point3d> X;
        for (int t = 0; t < points; ++t)
            X.push_back(Point3d{std::sin(t * 1.1 + 0.3), std::cos(t * 2.3),
                                -4.0 - std::fmod(t * 0.37, 3.0)});
        // The source keeps world coordinates and the target holds the same tracks moved by
        // trueMap, so a correct fit from source to target returns trueMap itself.
        source = sliceInFrame(world, tracks, X, identityMatrix(4));
        target = sliceInFrame(world, tracks, X, trueMap());
    }
    psv withKeys(float tolerance, int mergeCameras, float crossAdd, float inliersPerc) {
        reconKey(params, "iterate", "maxPointTransLen").rFloat() = tolerance;
        reconKey(params, "iterate", "mergeCameras").rInt() = mergeCameras;
        reconKey(params, "iterate", "cross_add").rFloat() = crossAdd;
        reconKey(params, "iterate", "inliersPerc").rFloat() = inliersPerc;
        reconKey(params, "iterate", "transPerc").rFloat() = 100.0f;
        return params;
    }
    static Matrix<double> trueMap() {
        Matrix<double> M = identityMatrix(4);
        axisAngleRotation4(M, 20.0f, 0.0f, 1.0f, 0.3f);
        // Added on top of the rotation. With a pure similarity, angles would survive the map and
        // the defect would be 0 whatever the cameras looked like.
        M.at(0, 2) += 0.3;  // a shear bends the angles
        M.at(0, 3) = 1.0;
        M.at(2, 3) = -0.5;
        return M;
    }
};

TEST(NeighbourTransform, PairsOfTheFit) {
    struct Case {
        const char* name;
        int points, cameras;
        int mergeCameras;
        float crossAdd;
        size_t pointPairs, apexes;
        std::vector<size_t> cameraPairs;
    };
    // Seven pairs give the triples 0 .. 2 and 3 .. 5, and the seventh pair is left over. For 3 of
    // 10 cameras the step is 10 / 3 = 3 in whole numbers, which reaches 0, 3, 6 and 9: four
    // cameras, one more than asked for.
    const Case cases[] = {
        {"no extras", 9, 5, 0, 0.0f, 9, 0, {}},
        {"7 pairs make two triples", 7, 5, 0, 2.7f, 7, 2, {}},
        {"cross_add 0.9 truncates to none", 7, 5, 0, 0.9f, 7, 0, {}},
        {"mergeCameras 1 adds the first camera", 9, 10, 1, 0.0f, 9, 0, {0}},
        {"mergeCameras 3 of 10 adds 0, 3, 6, 9", 9, 10, 3, 0.0f, 9, 0, {0, 3, 6, 9}},
        {"mergeCameras above the count adds all", 9, 4, 7, 0.0f, 9, 0, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairScene p(c.points, c.cameras, 1e9f, c.mergeCameras, c.crossAdd);
        const SlicePairs pairs = neighbourPairs(p.r, p.source, p.target);
        EXPECT_EQ(pairs.pointPairs, c.pointPairs);
        // The pairs lie in a fixed order: points first, then apexes, then cameras. The offsets
        // used below depend on it.
        ASSERT_EQ(pairs.source.size(), c.pointPairs + c.apexes + c.cameraPairs.size());
        for (size_t k = 0; k < c.apexes; ++k) {
            // All tracks match in order here, so pair j is point j and triple k starts at 3k. The
            // corners go in from last to first, and the height is the whole part of cross_add, 2
            // for 2.7.
            const Point3d apex =
                triangleApex(p.source.GlobRes[3 * k + 2], p.source.GlobRes[3 * k + 1],
                             p.source.GlobRes[3 * k], std::trunc(c.crossAdd));
            EXPECT_EQ(distance(pairs.source[c.pointPairs + k], apex), 0.0);
        }
        for (size_t k = 0; k < c.cameraPairs.size(); ++k) {
            const size_t at = c.pointPairs + c.apexes + k;
            EXPECT_EQ(distance(pairs.source[at], p.source.cid[c.cameraPairs[k]].centre), 0.0);
            EXPECT_EQ(distance(pairs.target[at], p.target.cid[c.cameraPairs[k]].centre), 0.0);
        }
    }
}

TEST(NeighbourTransform, TheFitItsCountAndItsAngleDefect) {
    {
        SCOPED_TRACE("exact pairs give the map and its bend");
        // Two camera pairs or more may join the fit, yet the reported count stays at 30, since it
        // covers the matched points alone.
        PairScene p(30, 5, 1e9f, 2, 0.0f);
        Matrix<double> M;
        int pairs = -1;
        const float e = estimateSlicePairTransform(p.r, p.source, p.target, M, pairs);
        EXPECT_EQ(pairs, 30);
        const Matrix<double> truth = PairScene::trueMap();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(M.data[i], truth.data[i], 1e-9);
        // Cameras on a line: no angle to bend.
        EXPECT_EQ(e, 0.0f);
        // Off the line the shear bends the baseline angle.
        for (camRecord& camera : p.source.cid)
            camera.centre = camera.centre + Point3d{0.0, 1.0, 2.0};
        // The source centres were just moved and the target's were not, so they no longer
        // correspond. Used as pairs they would pull the fit away from the true map.
        p.params["recon"]["iterate"]["mergeCameras"].rInt() = 0;
        EXPECT_GT(std::fabs(estimateSlicePairTransform(p.r, p.source, p.target, M, pairs)), 1e-3);
    }
    {
        SCOPED_TRACE("below 4 pairs: the identity, the count still reported");
        // An affine map in space has 12 unknowns and each pair gives 3 equations, so 3 pairs
        // cannot fix it. The caller can tell this identity from a fitted one by the count.
        PairScene p(3, 5, 1e9f, 0, 0.0f);
        Matrix<double> M;
        int pairs = -1;
        estimateSlicePairTransform(p.r, p.source, p.target, M, pairs);
        EXPECT_EQ(pairs, 3);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(M.data[i], identityMatrix(4).data[i]);
    }
    {
        SCOPED_TRACE("a track only beyond the source's leading share is not matched");
        // int: j < 10 x 0.5 = 5 source points indexed; the target's 5 lead.
        PairScene p(10, 5, 1e9f, 0, 0.0f, 50.0f);
        // Reversed, the target leads with tracks 9 .. 5 while the source offers 0 .. 4, so the
        // leading halves share nothing. Both target lists are turned round together to keep each
        // point with its track.
        std::reverse(p.target.hashindices.begin(), p.target.hashindices.end());
        std::reverse(p.target.GlobRes.begin(), p.target.GlobRes.end());
        EXPECT_EQ(neighbourPairs(p.r, p.source, p.target).pointPairs, 0u);
    }
    {
        SCOPED_TRACE("a point exactly at the tolerance is left out");
        // The middle camera at C = (0.5, 0, 0): the first point 1.25 from
        // it, exactly 0.75 beyond |C|, the second 1.0.
        PairScene p(2, 5, 0.75f, 0, 0.0f);
        // The offset (0.75, 1, 0) has length 1.25, and 1.25 - 0.5 = 0.75 meets the tolerance
        // exactly. The second point gives 1.0 - 0.5 = 0.5 and stays. These numbers are exact in
        // binary, so rounding cannot blur the limit.
        p.source.GlobRes[0] = Point3d{1.25, 1.0, 0.0};
        p.source.GlobRes[1] = Point3d{0.5, 1.0, 0.0};
        const SlicePairs pairs = neighbourPairs(p.r, p.source, p.target);
        ASSERT_EQ(pairs.pointPairs, 1u);
        EXPECT_EQ(distance(pairs.source[0], p.source.GlobRes[1]), 0.0);
    }
    {
        SCOPED_TRACE("coinciding middle cameras: u is zero, its arc cosine pi / 2");
        PairScene p(30, 5, 1e9f, 0, 0.0f);
        // Of five cameras the middle one is number 2, and its neighbour now has the same centre.
        // Dividing by that zero length would give NaN, which the comparison with 0 would not
        // accept.
        p.source.cid[1].centre = p.source.cid[2].centre;
        Matrix<double> M;
        int pairs = 0;
        const float e = estimateSlicePairTransform(p.r, p.source, p.target, M, pairs);
        EXPECT_FLOAT_EQ(e, 0.0f);
    }
}

TEST(NeighbourTransform, RefusedKeysAndSlices) {
    struct Case {
        const char* name;
        // Applied to a scene that is otherwise complete, so the one change is what the call
        // refuses.
        std::function<void(PairScene&)> change;
        std::string text;
    };
    const Case cases[] = {
        {"a negative mergeCameras",
         [](PairScene& p) { p.params["recon"]["iterate"]["mergeCameras"].rInt() = -2; },
         "[mergeCameras] is -2, it must be at least 0"},
        {"a missing cross_add",
         [](PairScene& p) { p.params["recon"]["iterate"].remove("cross_add", true); },
         "[cross_add] not found"},
        {"a source of one camera", [](PairScene& p) { p.source.cid.resize(1); },
         "estimateSlicePairTransform: the slice of first image 0 has fewer than two cameras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PairScene p(10, 5, 1e9f, 0, 0.0f);
        c.change(p);
        Matrix<double> M = identityMatrix(4);
        // Values no fit would produce here. They must survive the exception: the checks come
        // before the outputs are written, so a caller keeps its old matrix and count.
        M.at(0, 1) = 5.0;
        int pairs = 77;
        EXPECT_EQ(
            thrownText([&] { estimateSlicePairTransform(p.r, p.source, p.target, M, pairs); }),
            c.text);
        EXPECT_EQ(M.at(0, 1), 5.0);
        EXPECT_EQ(pairs, 77);
    }
}

TEST(InverseAccu, MovesTheResultIntoTheFrameOfTheMiddleStoredSlice) {
    struct Case {
        const char* name;
        int stored;
        int middle;
    };
    // The middle is the stored count halved in whole numbers: 4 / 2 = 2 is the third slice and 1 /
    // 2 = 0 the first. A middle of -1 stands for no slice, where the call must print nothing and
    // change nothing.
    const Case cases[] = {
        {"nothing stored", 0, -1},
        {"one stored slice", 1, 0},
        {"four stored slices: the third", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The common frame of slice 0's frame, after a walk from cs = 0.
        FourSlices f(0);
        f.finalize();
        // Done after the walk, which needs all four slices. The collected results stay, so even
        // with one slice left the output still reports 8 back-projection points and 4 matrix
        // groups.
        for (int k = c.stored; k < kSlices; ++k) f.r.sets[middleImageOf(k)].reset();
        const CommonFrame before = CommonFrame::of(f.r, f.m);
        const std::string out = capturedStdout([&] { f.r.applyInverseAccu(); });
        const CommonFrame after = CommonFrame::of(f.r, f.m);
        if (c.middle < 0) {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(recon_test::sameTables(before, after));
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // output begins with the line.
        EXPECT_EQ(out.rfind("inv_ accu\n", 0), 0u);
        EXPECT_NE(out.find("       apply ok \"apply ok\"\n"), std::string::npos);
        EXPECT_NE(out.find("              8 cloudResults->bigBpData.size()\n"), std::string::npos);
        EXPECT_NE(out.find("              4 cloudResults->matrices.size()\n"), std::string::npos);
        EXPECT_LT(largestProductChange(before, after), 1e-9);
        // The placed points now in the middle slice's frame; the camera
        // table stays.
        const Matrix<double> G = frameOf(c.middle);
        const std::vector<Point3d> world = worldPoints();
        // Stops at 53 because later tracks were not placed and hold a mark instead of a position.
        for (int t = 0; t < 53; ++t)
            EXPECT_LT(distance(f.r.bigPointTable[t], transformPoint(G, world[t])), 1e-9) << t;
        EXPECT_EQ(distance(after.cameras[4], before.cameras[4]), 0.0);
        // The results are already in slice 0's frame after a walk from cs = 0, so moving them into
        // that same frame must change nothing.
        if (c.middle == 0) {
            // The fit is the identity: printed with zeros off the diagonal.
            EXPECT_NE(out.find("inv_ accu\n              1              0              0"),
                      std::string::npos);
        }
    }
}

}  // namespace
