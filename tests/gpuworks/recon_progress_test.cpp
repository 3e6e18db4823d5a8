// The progress items: the status text and the points of a "visu" item, on
// hand-made reconstruction states.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "progress_items.h"
#include "recon_builder.h"
#include "recon_test_support.h"
#include "transform_compose.h"

namespace {

using recon_build::cameraLookingAt;
using recon_build::ReconDataBuilder;
using recon_build::Track;
using recon_test::capturedStdout;
using recon_test::ReconState;
using recon_test::thrownText;

const Point3f kWhite{255, 255, 255}, kGreen{0, 255, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255},
    kMagenta{255, 0, 255};

// The fov argument sets only the slice's angle; the cameras are built with 53 degrees whatever is
// passed. They stand 0.5 apart along x at z = 10, and a count of zero gives a slice without
// cameras.
sliceData sliceWithCameras(int count, double fov = 53.0) {
    sliceData s;
    s.fov = fov;
    for (int c = 0; c < count; ++c)
        s.cid.push_back(cameraLookingAt(c, Point3d{c * 0.5, 0.0, 10.0}, Point3d{}, 64, 48, 53.0f));
    return s;
}

struct Shown {
    Point3f point;
    Point3f colour;
};

std::vector<Shown> shown(const ColouredPoints& points) {
    std::vector<Shown> list;
    // The loop runs over the points and indexes the colours with the same i, so there must be at
    // least as many colours as points.
    for (size_t i = 0; i < points.points.size(); ++i)
        list.push_back({points.points[i], points.colours[i]});
    return list;
}

void expectShown(const std::vector<Shown>& got, const std::vector<Shown>& want) {
    // Ends this helper on a size mismatch, before the loop could index past the shorter list. The
    // calling test itself goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        // The coordinates are compared exactly, so expected values must be written as the floats
        // that the code produces, such as 999.99f.
        EXPECT_EQ(got[i].point.x, want[i].point.x);
        EXPECT_EQ(got[i].point.y, want[i].point.y);
        EXPECT_EQ(got[i].point.z, want[i].point.z);
        EXPECT_EQ(got[i].colour.x, want[i].colour.x);
        EXPECT_EQ(got[i].colour.y, want[i].colour.y);
        EXPECT_EQ(got[i].colour.z, want[i].colour.z);
    }
}

TEST(ProgressItems, StatusTextHasTheAngleIterationDeviationAndStride) {
    struct Case {
        const char* name;
        int slices;
        float sweepError;
        double angle;
        int iteration;
        int stride;
        const char* text;
    };
    // The deviation is the sweep error divided by the number of slices less one, but by at least
    // one: 12 / 4 = 3.00 for five slices, 12 / 1 for one. 0.125 and 35.125 are exact in binary and
    // lie halfway between two decimals, so they print as 0.12 and 35.12, rounded to the even
    // digit. A NaN error is passed through to the text.
    const Case cases[] = {
        {"five slices divide by four", 5, 12.0f, 41.5, 3, 2,
         "angle=41.50 iter 3 deviation 3.00 div 2 "},
        {"one slice divides by one", 1, 12.0f, 40.0, 0, 1,
         "angle=40.00 iter 0 deviation 12.00 div 1 "},
        {"no slice divides by one", 0, 7.25f, 53.0, 11, 1,
         "angle=53.00 iter 11 deviation 7.25 div 1 "},
        {"two slices", 2, 0.125f, 35.125, -1, 4, "angle=35.12 iter -1 deviation 0.12 div 4 "},
        {"no error yet", 3, NAN, 30.0, 1, 1, "angle=30.00 iter 1 deviation nan div 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconState s;
        std::vector<int> starts(c.slices, 0), lengths(c.slices, 8);
        ReconDataBuilder(640, 480)
            .images(8)
            .slices(starts, lengths, c.stride)
            .current(sliceWithCameras(2, c.angle))
            .fill(s.state(), s.model());
        EXPECT_EQ(progressStatus(s.state(), c.iteration, c.sweepError), c.text);
    }
}

TEST(ProgressItems, StatusIsDeclaredOnceAndThenReplaced) {
    psv item;
    item.init(Struct);
    storeStatus(item, "first");
    storeStatus(item, "second");
    // The second call must overwrite the existing member; a second declaration would leave two
    // entries here.
    EXPECT_EQ(item.rNs().size(), 1u);
    EXPECT_EQ(item["status"].rString(), "second");
    psv notStruct;
    notStruct.init(Float);
    // The trailing space belongs to the expected message, as the whole text is compared.
    EXPECT_EQ(thrownText([&] { storeStatus(notStruct, "x"); }), "MustBe pnt ");
}

// A state that has a point of every kind in every group.
ReconDataBuilder everyKind() {
    // The float is widened instead of writing 0.05, because the two differ as doubles and a track
    // below has to lie exactly on the limit.
    const double limit = static_cast<double>(0.05f);  // maxPointTransLen of the parameters
    sliceData slice = sliceWithCameras(3);
    // Only the first, second and last point should survive once the test has moved them by 0.5 in
    // x: 999.25 becomes 999.75 and stays, 999.5 reaches 1000 and drops out, and the NaN point is
    // skipped.
    slice.GlobRes = {{1, 2, 3}, {999.25, 0, 0}, {999.5, 0, 0}, {NAN, 0, 0}, {0, 0, -4}};
    slice.hashindices = {0, 1, 2, 3, 4};
    // Lies far beyond 1000 and is still expected in the output, which shows that the distance
    // limit doesn't apply to this group.
    slice.bpData = {{5000, 0, 0}};
    slice.bpDataColor = {{1.5, 2.5, 3.5}};
    ReconDataBuilder b(640, 480);
    // Image 1 gets no centre, so three images give only two green points.
    b.images(3)
        .cameraCentre(0, {1, 1, 1})
        .cameraCentre(2, {0, 999.99, 0})
        .slices({0}, {3}, 1)
        .current(slice);
    // Below the length limit, so the track keeps its own colour, cut to whole numbers: 12.7,
    // 200.9, 3.2 become 12, 200, 3.
    b.track(Track{0, {{1, 1}}, {0.01, 0, 0}, {12.7, 200.9, 3.2}, 1, 0});
    // Exactly on the limit, which already counts as too long: the point is shown in red instead of
    // its own colour.
    b.track(Track{0, {{1, 1}}, {limit, 0, 0}, {1, 2, 3}, 1, 0});
    // This track and the next hold the reset and the unknown marker instead of a position. Neither
    // is shown, yet both count in the printed table size.
    b.track(Track{0, {{1, 1}}, recon_build::resetPoint(), {1, 2, 3}, 0, -1});
    b.track(Track{0, {{1, 1}}, recon_build::unknownPoint(), {1, 2, 3}, 0, -1});
    b.track(Track{0, {{1, 1}}, {0, 998, 0}, {1, 2, 3}, 1, 0});
    // Beyond 1000 but shown all the same. The colour is truncated, not rounded: 255.9 becomes 255
    // and 0.5 becomes 0.
    b.resultPoint({1e5, 0, 0}, {255.9, 0.5, 10.2}, 0);
    return b;
}

TEST(ProgressItems, VisuShowsTheSixGroupsInOrderWithTheirColoursAndLimits) {
    ReconState s;
    everyKind().fill(s.state(), s.model());
    Matrix<double> T = identityMatrix(4);
    T.at(0, 3) = 0.5;  // moves groups 1, 5 and 6 only
    std::string out;
    ColouredPoints points;
    // visuPoints also writes size lines to stdout, so the call runs inside the capture and its
    // result is handed out by reference.
    out = capturedStdout([&] { points = visuPoints(s.state(), s.model(), T); });
    // The camera centres are read back from the state, so the exact comparison uses the stored
    // doubles and not the rounder numbers given to the builder.
    const std::vector<Point3d> cams = {s.state().current->cid[0].centre,
                                       s.state().current->cid[1].centre,
                                       s.state().current->cid[2].centre};
    // Adds in double and converts to float last; adding in float could round differently and break
    // the exact comparison.
    auto moved = [](const Point3d& p) {
        return Point3f{static_cast<float>(p.x + 0.5), static_cast<float>(p.y),
                       static_cast<float>(p.z)};
    };
    expectShown(shown(points), {{{1.5f, 2, 3}, kWhite},
                                {{999.75f, 0, 0}, kWhite},  // 999.5 moved is 1000: left out
                                {{0.5f, 0, -4}, kWhite},
                                {{1, 1, 1}, kGreen},
                                {{0, 999.99f, 0}, kGreen},
                                {{0.01f, 0, 0}, {12, 200, 3}},
                                {{0.05f, 0, 0}, kRed},
                                {{0, 998, 0}, kRed},
                                {{1e5f, 0, 0}, {255, 0, 10}},
                                {moved(cams[0]), kBlue},
                                {moved(cams[1]), kWhite},
                                {moved(cams[2]), kMagenta},
                                {{5000.5f, 0, 0}, {1.5f, 2.5f, 3.5f}}});
    EXPECT_EQ(out,
              "              1 cloudResults->bigBpData.size()\n"
              "              1 cloudResults->bigBpDataColor.size()\n"
              "              5 bigPointTableL.size()\n"
              "              1 bigPointTableL.size()\n");
}

TEST(ProgressItems, CamerasOfTheSliceAreBlueFirstAndMagentaLast) {
    struct Case {
        int cameras;
        std::vector<Point3f> colours;
    };
    // With a single camera that is both first and last, blue wins over magenta.
    const Case cases[] = {
        {1, {kBlue}}, {2, {kBlue, kMagenta}}, {4, {kBlue, kWhite, kWhite, kMagenta}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras);
        ReconState s;
        // The one track keeps the table from being empty, without which no cameras would be shown.
        // Its reset position adds no point, so the result holds the slice's cameras alone.
        ReconDataBuilder(640, 480)
            .images(4)
            .slices({0}, {4}, 1)
            .current(sliceWithCameras(c.cameras))
            .track(Track{0, {{1, 1}}, recon_build::resetPoint()})
            .fill(s.state(), s.model());
        const ColouredPoints points = visuPoints(s.state(), s.model(), identityMatrix(4));
        ASSERT_EQ(points.colours.size(), c.colours.size());
        for (size_t i = 0; i < c.colours.size(); ++i) {
            EXPECT_EQ(points.colours[i].x, c.colours[i].x);
            EXPECT_EQ(points.colours[i].z, c.colours[i].z);
        }
    }
}

TEST(ProgressItems, WithoutTracksOnlyTheSlicePointsAreShownAndTheKeyIsNotRead) {
    ReconState s;
    // The state gets cameras, a centre, coloured extra points and a result point, so that the
    // single white point expected below proves that all those groups are skipped.
    sliceData slice = sliceWithCameras(2);
    slice.GlobRes = {{1, 2, 3}};
    slice.bpData = {{4, 5, 6}};
    slice.bpDataColor = {{1, 1, 1}};
    ReconDataBuilder(640, 480)
        .images(2)
        .cameraCentre(0, {1, 1, 1})
        .current(slice)
        .resultPoint({7, 8, 9}, {1, 2, 3}, 0)
        .fill(s.state(), s.model());
    psv params = scene::reconParamsBlock();
    params["recon"]["iterate"].remove("maxPointTransLen", true);
    // Replaces the parameters after the state is filled. With the key gone, the first call can
    // only succeed if it never looks the key up.
    setReconParams(params);
    std::string out;
    ColouredPoints points;
    out = capturedStdout([&] { points = visuPoints(s.state(), s.model(), identityMatrix(4)); });
    expectShown(shown(points), {{{1, 2, 3}, kWhite}});
    EXPECT_EQ(out, "") << "no size lines without tracks";

    // A single track is enough to make the limit necessary, and the lookup of the removed key then
    // throws.
    s.state().vtable.resize(1);
    EXPECT_EQ(thrownText([&] { visuPoints(s.state(), s.model(), identityMatrix(4)); }),
              "[maxPointTransLen] not found");
}

TEST(ProgressItems, VisuValueHoldsBothArraysOrNothing) {
    const psv empty = visuValue(ColouredPoints{});
    // Without points the value is still a struct, only with no members, so neither array is stored
    // empty.
    EXPECT_EQ(empty.type(), Struct);
    EXPECT_TRUE(empty.rNs().empty());
    ColouredPoints two;
    two.points = {{1, 2, 3}, {4, 5, 6}};
    two.colours = {{7, 8, 9}, {10, 11, 12}};
    const psv value = visuValue(two);
    ASSERT_EQ(value.rNs().size(), 2u);
    const cArray& colours = value["Colors"].rCa();
    EXPECT_EQ(colours.type, Float);
    // Each point takes one row of three floats: dx counts the components and dy the points.
    EXPECT_EQ(colours.dx, 3);
    EXPECT_EQ(colours.dy, 2);
    // Offset (2, 1) is the third component of the second colour, 12. The check on Points below
    // reads the first component of the second point, 4, so swapped indices would show up.
    EXPECT_EQ(*reinterpret_cast<const float*>(colours.getOffset(2, 1, 0)), 12.0f);
    EXPECT_EQ(*reinterpret_cast<const float*>(value["Points"].rCa().getOffset(0, 1, 0)), 4.0f);
}

}  // namespace
