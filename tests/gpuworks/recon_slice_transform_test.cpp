// The transform of a slice onto the common frame: its pairs (point pairs,
// apexes, camera pairs), the fit they give and the angle defect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "point_algebra.h"
#include "point_transforms.h"
#include "recon_builder.h"
#include "recon_test_support.h"
#include "slice_transform_estimate.h"
#include "transform_compose.h"
#include "triangle_apex.h"

namespace {

using namespace point_algebra;
using recon_build::cameraLookingAt;
using recon_build::ReconDataBuilder;
using recon_build::Track;
using recon_test::ReconState;
using recon_test::thrownText;

// Parameters with the three keys of the estimate (the rest as the tests' own).
psv paramsWith(float tolerance, int mergeCameras, float crossAdd, float transPerc = 100.0f) {
    psv params = scene::reconParamsBlock();
    // A reference into params, so the values written below end up in the block that is returned.
    psv& iterate = params["recon"]["iterate"];
    iterate["maxPointTransLen"].rFloat() = tolerance;
    iterate["mergeCameras"].rInt() = mergeCameras;
    iterate["cross_add"].rFloat() = crossAdd;
    iterate["transPerc"].rFloat() = transPerc;
    iterate["inliersPerc"].rFloat() = 100.0f;
    return params;
}

// A known affine map of the slice frame onto the common frame.
Matrix<double> knownMap(bool conformal) {
    Matrix<double> M = identityMatrix(4);
    // A turn of 0.3 rad about z with a uniform scale of 1.5. That alone is a similarity, which
    // leaves angles as they are.
    const double a = 0.3, s = 1.5;
    M.at(0, 0) = s * std::cos(a);
    M.at(0, 1) = -s * std::sin(a);
    M.at(1, 0) = s * std::sin(a);
    M.at(1, 1) = s * std::cos(a);
    M.at(2, 2) = s;
    if (!conformal) M.at(0, 2) = 0.4;  // a shear bends angles
    M.at(0, 3) = 2.0;
    M.at(1, 3) = -1.0;
    M.at(2, 3) = 0.5;
    return M;
}

// A slice of `cameras` cameras on a line and `points` points, the common
// table holding the points mapped by `M` (tracks placed), and images whose
// camera centres are known in the common frame when `knownCentres`.
ReconDataBuilder mappedSlice(const Matrix<double>& M, int cameras, int points,
                             bool knownCentres = false) {
    ReconDataBuilder b(640, 480);
    // One image is kept even with no cameras, because each track below still carries an
    // observation.
    b.images(std::max(cameras, 1));
    sliceData slice;
    for (int k = 0; k < cameras; ++k) {
        slice.cid.push_back(cameraLookingAt(k, {k * 0.25, 0.1, 6.0}, {}, 640, 480, 45.0f));
        // The centre goes through the same M as the points, so a camera pair agrees with the point
        // pairs and does not pull the fit away from M.
        if (knownCentres) b.cameraCentre(k, transformPoint(M, slice.cid.back().centre));
    }
    for (int i = 0; i < points; ++i) {
        // Sines with unrelated steps give a repeatable spread in all three axes, which an affine
        // fit needs. Coordinates stay within 2, so the mapped points are far below the limit of
        // 1000 tested later.
        const Point3d p{std::sin(i * 1.7) * 2.0, std::cos(i * 0.9) * 1.5, std::sin(i * 2.3) * 1.2};
        slice.GlobRes.push_back(p);
        // GlobRes and hashindices run in parallel: entry i is the slice's own point for track i,
        // whose common point is the mapped one.
        slice.hashindices.push_back(i);
        b.track(Track{0, {{1, 1}}, transformPoint(M, p), {0, 255, 0}, 1, 0});
    }
    b.current(slice);
    return b;
}

// Without apexes or camera pairs the 30 points alone determine the fit. They obey M exactly, so
// the shear must come back as closely as the similarity.
TEST(SliceTransform, RecoversTheMapAndMeasuresHowItBendsAngles) {
    for (bool conformal : {true, false}) {
        SCOPED_TRACE(conformal ? "similarity" : "shear");
        ReconState s(640, 480, paramsWith(1e6f, 0, 0.0f));
        const Matrix<double> M = knownMap(conformal);
        mappedSlice(M, 4, 30).fill(s.state(), s.model());
        Matrix<double> T;
        const float defect = estimateSliceTransform(s.state(), *s.state().current, T);
        ASSERT_EQ(T.rows, 4);
        ASSERT_EQ(T.cols, 4);
        for (int e = 0; e < 16; ++e) EXPECT_NEAR(T.data[e], M.data[e], 1e-9) << e;
        // The defect as the slice's baseline construction gives it.
        const sliceData& slice = *s.state().current;
        // The baseline runs from the middle camera, 4 / 2 = 2, to the one before it.
        const Point3d c0 = slice.cid[2].centre, c1 = slice.cid[1].centre;
        // Only entries 0, 1 and 4 enter the angle, which lies between the baseline c1 - c0 and the
        // line from the negated midpoint to c0.
        const std::vector<Point3d> L = {c0, c1, -1.0 * c0, -1.0 * c1, -0.5 * (c0 + c1)};
        auto angle = [](const std::vector<Point3d>& l) {
            return std::acos(
                static_cast<float>(dot(unitOrZero(l[1] - l[0]), unitOrZero(l[0] - l[4]))));
        };
        // Angle before the map minus angle after it, so the sign counts. The translation of M
        // cancels because only differences of points are used.
        const float want = static_cast<float>(angle(L) - angle(transformPoints(M, L)));
        EXPECT_NEAR(defect, want, 1e-6);
        if (conformal) {
            EXPECT_NEAR(defect, 0.0f, 1e-6);
        } else {
            // With centres at z = 6 the second direction has a z part of 12, so the shear adds 0.4
            // x 12 = 4.8 to its x. The baseline has no z part and gets nothing, hence the angle
            // changes.
            EXPECT_GT(std::fabs(defect), 1e-3);
        }
    }
}

TEST(SliceTransform, PairsFollowTheLimitsApexesAndCameraSteps) {
    struct Case {
        const char* name;
        float tolerance;
        int mergeCameras;
        float crossAdd;
        int points;
        int cameras;
        std::function<void(reconData&)> edit;
        size_t pointPairs;
        size_t pairs;
    };
    const auto none = [](reconData&) {};
    // The last two numbers are the point pairs and the total. Seven points give 7 / 3 = 2 whole
    // triples, so 7 + 2 = 9. Cameras 0, 3, 6 and 9 make 6 + 4 = 10, so mergeCameras sets the
    // spacing and does not cap the count. Without a camera even the points are dropped, as their
    // test measures from the middle camera.
    const Case cases[] = {
        {"cross_add 0.9 adds no apex", 1e6f, 0, 0.9f, 7, 4, none, 7, 7},
        {"seven pairs make two triples", 1e6f, 0, 2.5f, 7, 4, none, 7, 9},
        {"mergeCameras 3 of 10 cameras takes 0, 3, 6, 9", 1e6f, 3, 0.0f, 6, 10, none, 6, 10},
        {"mergeCameras 3 of 2 cameras takes both", 1e6f, 3, 0.0f, 6, 2, none, 6, 8},
        {"a common point of 1000 or more is not paired", 1e6f, 0, 0.0f, 6, 4,
         [](reconData& r) {
             // Exactly 1000, to pin the limit as exclusive: this point goes and five of the six
             // remain.
             r.bigPointTable[2] = {1000, 0, 0};
         },
         5, 5},
        {"an unplaced track is not paired", 1e6f, 0, 0.0f, 6, 4,
         [](reconData& r) { r.bigPointTableIsNCort[0] = 0; }, 5, 5},
        {"a tolerance of 0 keeps no point", 0.0f, 0, 0.0f, 6, 4, none, 0, 0},
        {"no camera, no pair", 1e6f, 3, 2.0f, 6, 0, none, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconState s(640, 480, paramsWith(c.tolerance, c.mergeCameras, c.crossAdd));
        mappedSlice(knownMap(true), c.cameras, c.points, true).fill(s.state(), s.model());
        // The edit follows fill because it alters the filled tables.
        c.edit(s.state());
        const SlicePairs pairs = sliceTransformPairs(s.state(), *s.state().current);
        // pointPairs counts the points alone, while source and target also hold the apexes and
        // camera pairs and must stay equally long.
        EXPECT_EQ(pairs.pointPairs, c.pointPairs);
        EXPECT_EQ(pairs.source.size(), c.pairs);
        EXPECT_EQ(pairs.target.size(), c.pairs);
    }
}

// Checks the order within the lists: points at 0 to 6, apexes at 7 and 8, cameras from 9 to 12.
// Source entries are in the slice frame and target entries in the common frame.
TEST(SliceTransform, ThePairsAreTheSlicePointsBesideTheirCommonPoints) {
    ReconState s(640, 480, paramsWith(1e6f, 4, 2.0f));
    const Matrix<double> M = knownMap(false);
    mappedSlice(M, 4, 7, true).fill(s.state(), s.model());
    const sliceData& slice = *s.state().current;
    const SlicePairs pairs = sliceTransformPairs(s.state(), slice);
    ASSERT_EQ(pairs.source.size(), 7u + 2u + 4u);
    for (size_t j = 0; j < 7; ++j) {
        EXPECT_EQ(pairs.source[j].x, slice.GlobRes[j].x);
        EXPECT_EQ(pairs.target[j].z, s.state().bigPointTable[j].z);
    }
    // The second apex comes from points 3, 4 and 5, taken last to first, with the cross_add of 2.0
    // as its final argument.
    const Point3d apex = triangleApex(slice.GlobRes[5], slice.GlobRes[4], slice.GlobRes[3], 2.0);
    EXPECT_EQ(pairs.source[8].y, apex.y);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(pairs.source[9 + k].x, slice.cid[k].centre.x);
        EXPECT_EQ(pairs.target[9 + k].x, s.state().bigCamTable[k].x);
    }
}

TEST(SliceTransform, ThePointTestIsTheMiddleCamerasDistanceFromTheOrigin) {
    // Tolerance 0.05: a point at the middle camera's distance from the origin
    // pairs, one 0.06 nearer does not.
    ReconState s(640, 480, paramsWith(0.05f, 0, 0.0f));
    ReconDataBuilder b(640, 480);
    b.images(3);
    sliceData slice;
    for (int k = 0; k < 3; ++k)
        slice.cid.push_back(cameraLookingAt(k, {k * 1.0, 0, 5}, {}, 640, 480, 45));
    // Three cameras make index 1 the middle one. At about (1, 0, 5) it is sqrt(26), roughly 5.1,
    // from the origin.
    const Point3d c = slice.cid[1].centre;
    const double r0 = length(c);
    const Point3d away = unitOrZero(Point3d{0.3, 1.0, -0.2});
    for (int i = 0; i < 6; ++i) {
        const double distance = i < 5 ? r0 : r0 - 0.06;
        // Each point gets its own direction, normalised so that its distance from the camera is
        // the chosen one. The sixth misses r0 by 0.06, just over the tolerance of 0.05.
        const Point3d d = unitOrZero(Point3d{away.x + i * 0.1, away.y, away.z - i * 0.05});
        slice.GlobRes.push_back(c + distance * d);
        slice.hashindices.push_back(i);
        // The tracks can share one common point, since only the number of pairs is checked and no
        // fit is made.
        b.track(Track{0, {{1, 1}}, {1, 2, 3}, {0, 255, 0}, 1, 0});
    }
    b.current(slice).fill(s.state(), s.model());
    EXPECT_EQ(sliceTransformPairs(s.state(), slice).pointPairs, 5u);
}

// Three pairs give 9 equations for the 12 unknowns of an affine map, so there is no fit: the
// result is the identity with a defect of exactly 0.
TEST(SliceTransform, FewPairsGiveTheIdentityAndBadKeysAreRefusedFirst) {
    {
        ReconState s(640, 480, paramsWith(1e6f, 0, 0.0f));
        mappedSlice(knownMap(false), 4, 3).fill(s.state(), s.model());
        // Starts as 2 x 2 so that the check for 4 rows shows the identity was really written.
        Matrix<double> T(2, 2);
        EXPECT_EQ(estimateSliceTransform(s.state(), *s.state().current, T), 0.0f);
        const Matrix<double> I = identityMatrix(4);
        ASSERT_EQ(T.rows, 4);
        for (int e = 0; e < 16; ++e) EXPECT_EQ(T.data[e], I.data[e]);
    }
    struct Case {
        const char* name;
        std::function<void(psv&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {"no maxPointTransLen",
         [](psv& p) { p["recon"]["iterate"].remove("maxPointTransLen", true); },
         "[maxPointTransLen] not found"},
        {"no cross_add", [](psv& p) { p["recon"]["iterate"].remove("cross_add", true); },
         "[cross_add] not found"},
        {"negative mergeCameras", [](psv& p) { p["recon"]["iterate"]["mergeCameras"].rInt() = -2; },
         "estimateSliceTransform: [mergeCameras] is -2, it must be at least 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = paramsWith(1e6f, 0, 0.0f);
        // The keys must be changed before ReconState is built from params.
        c.edit(params);
        ReconState s(640, 480, params);
        // Ten points are enough for a fit, so the error can only come from the key, and T keeping
        // its 2 rows shows that the keys are checked before any result is written.
        mappedSlice(knownMap(true), 4, 10).fill(s.state(), s.model());
        Matrix<double> T(2, 2);
        EXPECT_EQ(thrownText([&] { estimateSliceTransform(s.state(), *s.state().current, T); }),
                  c.error);
        EXPECT_EQ(T.rows, 2) << "T untouched";
    }
}

}  // namespace
