// The reconstruction state, its records and the process-wide context.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "Stopwatch.h"
#include "geometry_debug.h"
#include "lens_model.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::makeRecord;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

// Checks the starting values, resets and copying rules of the reconstruction records, and the
// process-wide settings around them. ReconState installs the parameters, then creates cloudResults
// and pointRef, and undoes all of it at the end of its scope, so each test starts from a fresh
// state. Records go in through addFrame, which fills the track tables of the state and the file
// names of the model. The tests of the context and the stopwatch work without a ReconState.
TEST(ReconState, StartsEmptyWithEveryHashFree) {
    ReconState s;
    reconData& r = s.state();
    EXPECT_EQ(r.hashToTrack.size(), 100000u);
    // ASSERT stops at the first wrong entry, where EXPECT could report up to 100000 failures.
    for (int h : r.hashToTrack) ASSERT_EQ(h, -1);
    EXPECT_TRUE(r.vtable.empty() && r.firstImage.empty() && r.trackId.empty());
    EXPECT_TRUE(r.bigPointTable.empty() && r.bigCamTable.empty() && r.sets.empty());
    EXPECT_EQ(r.current, nullptr);
    EXPECT_EQ(r.countCameras, 0);
    EXPECT_EQ(r.trackCount, 0);
    EXPECT_EQ(r.inlierShare, 0.7f);
    EXPECT_EQ(r.maxPoints, 2000);
    EXPECT_EQ(r.unitScale(), 1.0);
}

TEST(ReconState, ConstructionRefusesBadOrMissingKeys) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer. Each edit spoils one thing
        // in a fresh parameter block. The NaN row matters because NaN passes a check written as
        // "below 0 or above 100".
        void (*edit)(psv&);
        const char* error;
    };
    const Case cases[] = {
        {"inliersPerc above 100",
         [](psv& p) { reconKey(p, "iterate", "inliersPerc").rFloat() = 100.5f; },
         "[inliersPerc] outside 0 to 100"},
        {"inliersPerc negative",
         [](psv& p) { reconKey(p, "iterate", "inliersPerc").rFloat() = -1.0f; },
         "[inliersPerc] outside 0 to 100"},
        {"inliersPerc NaN", [](psv& p) { reconKey(p, "iterate", "inliersPerc").rFloat() = NAN; },
         "[inliersPerc] outside 0 to 100"},
        {"inliersPerc missing", [](psv& p) { p["recon"]["iterate"].remove("inliersPerc", true); },
         "[inliersPerc] not found"},
        {"maxPoints missing", [](psv& p) { p["recon"]["iterate"].remove("maxPoints", true); },
         "[maxPoints] not found"},
        {"inliersPerc given as Int",
         [](psv& p) {
             p["recon"]["iterate"].remove("inliersPerc", true);
             // The value 70 is within range; the Int type alone causes the refusal.
             p["recon"]["iterate"].declare("inliersPerc", 70, true);
         },
         "[inliersPerc] must be Float"},
        {"no iterate block", [](psv& p) { p["recon"].remove("iterate", true); },
         "[iterate] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        c.edit(params);
        EXPECT_EQ(thrownText([&] { ReconState s(640, 480, params); }), c.error);
        // The constructor of reconData throws before pointRef is assigned, so the pointer must
        // still be null and the next case can start.
        EXPECT_EQ(pointRef, nullptr);
    }
    psv edge = scene::reconParamsBlock();
    // The upper bound itself is accepted, and the percentage is stored as a share: 100 becomes
    // 1.0.
    reconKey(edge, "iterate", "inliersPerc").rFloat() = 100.0f;
    ReconState s(640, 480, edge);
    EXPECT_EQ(s.state().inlierShare, 1.0f);
}

TEST(ReconState, ClearForgetsImagesTracksHashesAndFileNames) {
    ReconState s;
    reconData& r = s.state();
    // Hash 7 occurs in both images and hash 8 in the first only, which makes two tracks.
    r.addFrame(makeRecord({{7, 10, 20, 2}, {8, 30, 40, 2}}, "a.ppm"));
    r.addFrame(makeRecord({{7, 11, 20, 2}}, "b.ppm"));
    ASSERT_EQ(r.trackCount, 2);
    r.clear();
    EXPECT_EQ(r.countCameras, 0);
    EXPECT_EQ(r.trackCount, 0);
    EXPECT_TRUE(r.vtable.empty() && r.firstImage.empty() && r.trackId.empty());
    EXPECT_TRUE(s.model().filenames.empty());
    // Reusing hash 7 shows that its old entry is gone: numbering starts over with track 0 and
    // image 0.
    r.addFrame(makeRecord({{7, 12, 20, 2}}, "c.ppm"));
    ASSERT_EQ(r.vtable.size(), 1u);
    EXPECT_EQ(r.vtable[0][0].track, 0);
    EXPECT_EQ(r.firstImage[0], 0);
    EXPECT_EQ(s.model().filenames, std::vector<std::string>{"c.ppm"});
}

TEST(ReconState, UnitVector) {
    // A vector of length 0 has no direction; the result is the zero vector, not the NaN of 0 / 0.
    const Point3d zero = unitVector(Point3d{});
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.z, 0.0);
    const Point3d u = unitVector(Point3d{3, 0, 4});
    EXPECT_DOUBLE_EQ(u.x, 0.6);
    EXPECT_DOUBLE_EQ(u.z, 0.8);
    // A NaN component makes the length NaN, and this too ends in the zero vector instead of
    // spreading NaN to y.
    const Point3d nan = unitVector(Point3d{NAN, 1, 1});
    EXPECT_EQ(nan.y, 0.0);
}

TEST(SliceData, CopyTakesContentButNotErrorResidualsOrFlag) {
    sliceData a;
    // Every field gets a value unlike its default, so one left out of the copy shows up below.
    a.GlobRes = {Point3d{1, 2, 3}};
    a.hashindices = {4};
    a.bpPoints = {Point3d{5, 5, 5}};
    a.hashindicesC = {6};
    a.superMedB = {Point3d{7, 7, 7}};
    a.bpData = {Point3d{8, 8, 8}};
    a.bpDataColor = {Point3d{9, 9, 9}};
    a.cid.resize(2);
    a.cid[1].pose = Matrix<double>(4, 4);
    a.cid[1].pose.at(0, 3) = 2.5;
    a.scale = 3.0;
    a.fov = 41.0;
    a.aspect = 1.5f;
    a.centerX = 320.0f;
    a.centerY = 240.0f;
    a.toNext.at(0, 0) = 11.0;
    a.toPrev.at(1, 1) = 12.0;
    a.error = 2.0;
    a.toNextResidual = 0.5f;
    a.toPrevResidual = 0.25f;
    a.unsaved = true;

    const sliceData copy(a);
    EXPECT_EQ(copy.GlobRes.size(), 1u);
    EXPECT_EQ(copy.hashindices, std::vector<int32_t>{4});
    EXPECT_EQ(copy.bpPoints.size(), 1u);
    EXPECT_EQ(copy.hashindicesC, std::vector<int32_t>{6});
    EXPECT_EQ(copy.superMedB.size(), 1u);
    EXPECT_EQ(copy.bpData.size(), 1u);
    EXPECT_EQ(copy.bpDataColor.size(), 1u);
    ASSERT_EQ(copy.cid.size(), 2u);
    EXPECT_EQ(copy.cid[1].pose.at(0, 3), 2.5);
    // The blocks must be distinct; with a shared one, a change to the pose of one slice would
    // alter the other.
    EXPECT_NE(copy.cid[1].pose.data, a.cid[1].pose.data);
    EXPECT_EQ(copy.scale, 3.0);
    EXPECT_EQ(copy.fov, 41.0);
    EXPECT_EQ(copy.aspect, 1.5f);
    EXPECT_EQ(copy.centerX, 320.0f);
    EXPECT_EQ(copy.centerY, 240.0f);
    EXPECT_EQ(copy.toNext.at(0, 0), 11.0);
    EXPECT_EQ(copy.toPrev.at(1, 1), 12.0);
    // The error, both residuals and the unsaved flag belong to one particular slice, so a copy
    // begins with their defaults.
    EXPECT_EQ(copy.error, 0.0);
    EXPECT_EQ(copy.toNextResidual, 0.0f);
    EXPECT_EQ(copy.toPrevResidual, 0.0f);
    EXPECT_FALSE(copy.unsaved);

    sliceData target;
    // Non-default values here tell "kept" from "reset": assignment leaves these fields of the
    // target as they were, while copy construction starts them at zero.
    target.error = 7.0;
    target.unsaved = true;
    target.toNextResidual = 3.0f;
    target = a;
    EXPECT_EQ(target.error, 7.0);
    EXPECT_TRUE(target.unsaved);
    EXPECT_EQ(target.toNextResidual, 3.0f);
    EXPECT_EQ(target.toNext.at(0, 0), 11.0);

    sliceData withoutMatrix(a);
    sliceData empty;
    // After release the matrix has no data block, and the assignment must pass over it.
    empty.toNext.release();
    withoutMatrix = empty;
    EXPECT_EQ(withoutMatrix.toNext.at(0, 0), 11.0)
        << "a matrix without a block leaves the target's";
}

TEST(CameraRecord, NewRecordAndFieldOfView) {
    camRecord c;
    EXPECT_EQ(c.fov, 53.0);
    EXPECT_EQ(c.aspect, 1.0f);
    EXPECT_EQ(c.poseFitted, 0);
    // A new record holds 1 x 1 matrices in place of a pose and rotation, so code that needs them
    // must set them first.
    EXPECT_EQ(c.pose.rows, 1);
    EXPECT_EQ(c.rotation.cols, 1);
    struct Case {
        float fov;
        int height;
        float aspect;
        float sx, sy;
    };
    const Case cases[] = {{90.0f, 480, 1.25f, 0.0041667f, 0.0052083f},
                          {40.0f, 480, 1.0f, 0.0015165f, 0.0015165f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fov);
        c.height = k.height;
        c.aspect = k.aspect;
        setCameraFov(c, k.fov);
        EXPECT_EQ(c.fov, static_cast<double>(k.fov));
        EXPECT_NEAR(c.sx, k.sx, 5e-8);
        EXPECT_NEAR(c.sy, k.sy, 5e-8);
        // The factor is pi / 360, which turns the full angle in degrees into half the angle in
        // radians. For 90 degrees and height 480 the tangent is 1, so the scale is 2 / 480 =
        // 0.0041667, and sy is 1.25 times that, 0.0052083.
        const double scale = 2.0 / (k.height / std::tan(k.fov * 0.008726646259971648));
        // Equality holds only if the value is computed in double and rounded to float once, at the
        // end.
        EXPECT_EQ(c.sx, static_cast<float>(scale));
        EXPECT_EQ(c.sy, static_cast<float>(k.aspect * scale));
    }
}

TEST(ResultRecord, NewRecordHasTheStepDefaults) {
    pointCloudResult r(640, 480);
    EXPECT_EQ(r.W, 640);
    EXPECT_EQ(r.H, 480);
    EXPECT_EQ(r.center.x, 320.0f);
    EXPECT_EQ(r.center.y, 240.0f);
    EXPECT_EQ(r.aspect, 1.0f);
    EXPECT_EQ(r.DF_ANGLE, 40.0f);
    EXPECT_EQ(r.correction.K0, 0.0);
    EXPECT_EQ(r.corr2, 0.0);
    EXPECT_FALSE(r.correctionOn || r.fullRun || r.recomputeInverse.load());
    EXPECT_TRUE(r.bigBpData.empty() && r.matrices.empty() && r.filenames.empty());
    EXPECT_DOUBLE_EQ(r.correctionScale, 120.0);
    // The default angle of 40 degrees goes through the same formula as setCameraFov, so a new
    // result and a camera set to 40 degrees agree on the scale, about 0.0015165.
    EXPECT_EQ(r.pixelScale.x,
              static_cast<float>(2.0 / (480 / std::tan(40.0f * 0.008726646259971648))));
}

TEST(ReconContext, ParametersMustBeInstalled) {
    // Installing an empty psv counts as having no parameters. ReconState is not used here because
    // it would install some.
    setReconParams(psv());
    EXPECT_EQ(thrownText([] { reconParams(); }), "reconParams: no parameters installed");
    EXPECT_EQ(thrownText([] { reconData r; }), "reconParams: no parameters installed");
}

TEST(ReconContext, DebugSwitchReachesTheGeometry) {
    setDebugMode(0);
    EXPECT_EQ(geometryDebugMode(), 0);
    setDebugMode(3);
    EXPECT_EQ(getDebugMode(), 3);
    EXPECT_EQ(geometryDebugMode(), 3);
    // The switch is process-wide, so it is put back to 0 for the tests that follow.
    setDebugMode(0);
    EXPECT_EQ(geometryDebugMode(), 0);
}

// "<name> time <digits> ms\n".
bool isTimingLine(const std::string& line, const std::string& name) {
    const std::string head = name + " time ", tail = " ms\n";
    // The length check comes first: it guarantees at least one character between head and tail and
    // keeps the start of the tail comparison from wrapping below zero.
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < line.size() - tail.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

TEST(Stopwatch, PrintsNameAndMillisecondsWhenItsScopeEnds) {
    const std::string out = capturedStdout([] { Stopwatch timer("makeCorteg"); });
    EXPECT_TRUE(isTimingLine(out, "makeCorteg")) << out;
    const std::string thrown = capturedStdout([] {
        try {
            // The temporary string is gone once the declaration ends, so the timer needs its own
            // copy of the name. Of the 300 characters 255 are kept.
            Stopwatch timer(std::string(300, 'n').c_str());
            // The throw leaves the scope early; the line must still be printed during unwinding.
            // The catch sits inside the lambda so that the capture ends normally.
            throw "x";
        } catch (const char*) {
        }
    });
    EXPECT_TRUE(isTimingLine(thrown, std::string(255, 'n'))) << thrown;
}

}  // namespace
