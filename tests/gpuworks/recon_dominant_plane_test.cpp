// The dominant-plane frame (alignToDominantPlane, findCenterMatrix), its
// histogram pictures (ransac6h, ransac6), and the two operations no run
// calls (triangulateTwoViews, alignToCameraAxes): one table of edge cases
// each, the draws, and P X kept by every frame change.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dominant_plane.h"
#include "plane_diagnostics.h"
#include "pose_matrices.h"
#include "recon_frame_support.h"
#include "recon_random.h"
#include "recon_stage_support.h"
#include "transform_compose.h"
#include "two_view.h"

namespace {

using recon_test::capturedStdout;
using recon_test::CommonFrame;
using recon_test::largestProductChange;
using recon_test::ReconState;
using recon_test::sameTables;
using recon_test::thrownText;

// Marks a reset table entry. It lies far beyond the limit of 1000 under which entries take part in
// a fit.
constexpr double kReset = 1e16;

// n points of the plane z = z0 - slope x over [0, 4] x [0, 4], on a
// deterministic scatter.
std::vector<Point3d> planePoints(int n, double z0, double slope = 0.0) {
    std::vector<Point3d> points;
    for (int i = 0; i < n; ++i) {
        // The fractional parts of multiples of two constants spread the points without a random
        // generator. Point 0 is (0, 0, z0); point 1 is about (3.02, 2.28), and with z0 = 5 and a
        // slope of 0.02 its height is about 4.94.
        const double x = 4.0 * std::fmod(i * 0.754877666, 1.0);
        const double y = 4.0 * std::fmod(i * 0.569840291, 1.0);
        points.push_back(Point3d{x, y, z0 - slope * x});
    }
    return points;
}

// The 16 x 16 grid of spacing 0.25 at height z: its centroid (1.875, 1.875,
// z) is exact.
std::vector<Point3d> gridPoints(double z) {
    // Coordinates run from 0 to 3.75 in steps a double holds exactly, and the 256 points divide
    // without rounding, so a camera centroid can be put precisely above this one.
    std::vector<Point3d> points;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) points.push_back(Point3d{0.25 * i, 0.25 * j, z});
    return points;
}

// Points along the direction (1, 2, 3). Any three of them span no area, so no triangle yields a
// normal however many points there are.
std::vector<Point3d> linePoints(int n) {
    std::vector<Point3d> points;
    for (int i = 0; i < n; ++i) points.push_back(Point3d{0.01 * i, 0.02 * i, 0.03 * i});
    return points;
}

// A 5 x 5 x 5 lattice of spacing 30: every triangle of three points is
// degenerate or beyond the size gate.
std::vector<Point3d> widePoints() {
    // The 125 points are more than the 99 that are refused for being too few, so the size gate is
    // what stops this cloud.
    std::vector<Point3d> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) points.push_back(Point3d{30.0 * i, 30.0 * j, 30.0 * k});
    return points;
}

// Camera matrices (world to camera) at the centres, turned a little each.
std::vector<Matrix<double>> posesAt(const std::vector<Point3d>& centres) {
    std::vector<Matrix<double>> poses;
    for (size_t k = 0; k < centres.size(); ++k) {
        Matrix<double> R = identityMatrix(3);
        // Angles of 10, 17, 24 and so on about one tilted axis, so no camera has an identity
        // rotation and a frame change that forgot the rotation part would show in P X.
        axisAngleRotation(R, 10.0f + 7.0f * k, 0.3f, 1.0f, 0.2f);
        poses.push_back(makePose(R, centres[k]));
    }
    return poses;
}

// Needs at least one point, since the sum is divided by the count.
Point3d mean(const std::vector<Point3d>& points) {
    Point3d s{};
    for (const Point3d& p : points) s = Point3d{s.x + p.x, s.y + p.y, s.z + p.z};
    const double n = static_cast<double>(points.size());
    return Point3d{s.x / n, s.y / n, s.z / n};
}

// The common tables of a run made of the points and cameras, with a reset
// entry and a far one in each table (both left out of the fit) and the
// cameras' matrices as one result group.
struct PlaneScene {
    // Declared before r and m because members are initialised in this order and both references
    // bind into it. A copied scene would still refer to the state of the first.
    ReconState s;
    reconData& r = s.state();
    pointCloudResult& m = s.model();

    PlaneScene(const std::vector<Point3d>& points, const std::vector<Point3d>& cameras) {
        // The caller's points come first, so a test finds them again as the first points.size()
        // entries after a move.
        r.bigPointTable = points;
        r.bigPointTable.push_back(Point3d{kReset, kReset, kReset});
        // Exactly 1000, the smallest value that is no longer below the limit.
        r.bigPointTable.push_back(Point3d{1000.0, 0.0, 0.0});
        // One flag for each table entry, the two added ones included.
        r.bigPointTableIsNCort.assign(r.bigPointTable.size(), 1);
        r.bigCamTable = cameras;
        r.bigCamTable.push_back(Point3d{kReset, kReset, kReset});
        // Far on the negative side, so a limit that ignored the sign would let it into the fit.
        r.bigCamTable.push_back(Point3d{0.0, -1500.0, 0.0});
        m.bigBpData = {Point3d{1, 2, 3}, Point3d{kReset, kReset, kReset}};
        // Matrices for the real cameras only; the reset and far entries have none.
        m.matrices = {posesAt(cameras)};
        // A fixed seed makes the sampled triangles the same in every run.
        r.random.seed(11);
    }
};

// Runs the fit on clouds that should be refused and clouds that should move. A refusal leaves
// every table as it was; a move must keep P X and put the centroids where the frame defines them.
TEST(DominantPlane, EdgeCasesOfTheFit) {
    const std::vector<Point3d> cameras = {Point3d{9, 1, -10}, Point3d{11, 3, -10}};
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        std::vector<Point3d> cameras;
        bool moves;
        Point3d normal;
    };
    const Case cases[] = {
        {"99 points", planePoints(99, 5.0), cameras, false, Point3d{}},
        {"collinear points", linePoints(300), cameras, false, Point3d{}},
        {"every triangle beyond the size gate", widePoints(), cameras, false, Point3d{}},
        // The cameras' centroid straight along the normal from the points':
        // the frame is singular and inverts to the identity.
        {"cameras along the normal",
         gridPoints(5.0),
         {Point3d{1.875, 1.875, -10}, Point3d{1.875, 1.875, -10}},
         false,
         Point3d{0, 0, -1}},
        // Cameras below z = 5: the normal turns toward them.
        {"the plane z = 5", planePoints(400, 5.0), cameras, true, Point3d{0, 0, -1}},
        {"cameras above the plane",
         planePoints(400, 5.0),
         {Point3d{9, 1, 20}, Point3d{11, 3, 20}},
         true,
         Point3d{0, 0, 1}},
        // A ratio of 0.02 lands in bin 32, whose lower edge is 0.
        {"a normal ratio of 0.02 reads as 0", planePoints(400, 5.0, 0.02), cameras, true,
         Point3d{0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneScene scene(c.points, c.cameras);
        const CommonFrame before = CommonFrame::of(scene.r, scene.m);
        // Copies of the real points and cameras alone, without the reset and far entries that the
        // scene adds to its tables.
        std::vector<Point3d> near(c.points), nearCameras(c.cameras);
        const Point3d N = alignToDominantPlane(scene.r, scene.m, near, nearCameras);
        // Exact comparison works because the components are read from bin edges, here 0 and 1, and
        // not averaged over triangles.
        EXPECT_EQ(N.x, c.normal.x);
        EXPECT_EQ(N.y, c.normal.y);
        EXPECT_EQ(N.z, c.normal.z);
        const CommonFrame after = CommonFrame::of(scene.r, scene.m);
        // The normal alone doesn't tell whether the frame moved: cameras along the normal give (0,
        // 0, -1) and still leave the tables alone.
        if (!c.moves) {
            EXPECT_TRUE(sameTables(before, after));
            continue;
        }
        // The points and the camera matrices must change together. Moving just one of them would
        // alter the products, and with them every projected pixel.
        EXPECT_LT(largestProductChange(before, after), 1e-12);
        // The points' centroid at the origin; the cameras' at distance 20
        // with second coordinate 0 and a non-negative first.
        const std::vector<Point3d> moved(after.points.begin(),
                                         after.points.begin() + c.points.size());
        const Point3d cp = mean(moved);
        EXPECT_NEAR(std::hypot(cp.x, cp.y, cp.z), 0.0, 1e-9);
        const Point3d cc = mean(
            std::vector<Point3d>(after.cameras.begin(), after.cameras.begin() + c.cameras.size()));
        EXPECT_NEAR(std::hypot(cc.x, cc.y, cc.z), 20.0, 1e-9);
        EXPECT_NEAR(cc.y, 0.0, 1e-9);
        EXPECT_GE(cc.x, 0.0);
        // The far and reset entries moved with the rest.
        EXPECT_NE(after.points.back().x, before.points.back().x);
        EXPECT_NE(after.cameras.back().y, before.cameras.back().y);
        // Here the binned normal is the plane's own, so every point lands on height 0. With the
        // slope of 0.02 the normal is rounded to the z axis and the points keep heights of up to
        // about 0.04.
        if (std::string(c.name) == "the plane z = 5") {
            for (const Point3d& p : moved) EXPECT_NEAR(p.z, 0.0, 1e-9);
        }
    }
}

// The same fit started from the tables themselves, where findCenterMatrix has to pick out the near
// entries.
TEST(DominantPlane, FindCenterMatrixFitsOnlyEntriesBelow1000) {
    const std::vector<Point3d> cameras = {Point3d{9, 1, -10}, Point3d{11, 3, -10}};
    struct Case {
        const char* name;
        int points;
        bool cameras;
        bool moves;
    };
    const Case cases[] = {
        {"a plane", 400, true, true},
        {"99 near points and two far ones", 99, true, false},
        {"no near camera", 400, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene adds two entries to each table. 99 points therefore make 101 entries, enough
        // if the far ones were counted, and the case without cameras still has a camera table that
        // isn't empty.
        PlaneScene scene(planePoints(c.points, 5.0), c.cameras ? cameras : std::vector<Point3d>{});
        const CommonFrame before = CommonFrame::of(scene.r, scene.m);
        scene.r.findCenterMatrix();
        const CommonFrame after = CommonFrame::of(scene.r, scene.m);
        EXPECT_EQ(!sameTables(before, after), c.moves);
        if (!c.moves) continue;
        EXPECT_LT(largestProductChange(before, after), 1e-12);
        const Point3d cp =
            mean(std::vector<Point3d>(after.points.begin(), after.points.begin() + c.points));
        // The centroid of the near points alone; the far entry at 1000 would pull it away from the
        // origin if it had been fitted.
        EXPECT_NEAR(std::hypot(cp.x, cp.y, cp.z), 0.0, 1e-9);
    }
}

// Fills the histograms by hand, so the choice of the peak is tested without any sampling.
TEST(DominantPlane, ThePeakChoosesItsHistogramAndFirstBin) {
    struct Bin {
        int axis, row, column;
        float count;
    };
    struct Case {
        const char* name;
        std::vector<Bin> bins;
        Point3d normal;
    };
    auto unit = [](double a, double b, double c) {
        const double n = std::sqrt(a * a + b * b + c * c);
        return Point3d{a / n, b / n, c / n};
    };
    // Axis 0, 1 and 2 are H_x, H_y and H_z. An index i stands for the ratio (i - 32) / 32, and the
    // histogram's own component is 1: row 40, column 20 of H_z gives (0.25, -0.375, 1) before
    // scaling. H_x is what remains when neither H_z nor H_y is strictly largest, so in the tie it
    // wins with a count of 2 against 5.
    const Case cases[] = {
        {"H_z strictly largest",
         {{2, 40, 20, 5}, {1, 0, 0, 4}, {0, 0, 0, 4}},
         unit(0.25, -0.375, 1)},
        {"H_y strictly largest", {{2, 40, 20, 3}, {1, 32, 48, 4}}, unit(0, 1, 0.5)},
        {"H_z equal to H_y selects H_x",
         {{2, 40, 20, 5}, {1, 32, 48, 5}, {0, 16, 32, 2}},
         unit(1, -0.5, 0)},
        // Column by column, rows within: (40, 10) comes before (2, 11).
        {"the first largest bin by columns",
         {{2, 2, 11, 6}, {2, 40, 10, 6}},
         unit(0.25, -0.6875, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrientationSample sample;
        // All three get their 64 x 64 size, also those without a bin in the case, since the choice
        // compares their peaks.
        for (Matrix<float>& h : sample.histograms) h = Matrix<float>(64, 64);
        for (const Bin& b : c.bins) sample.histograms[b.axis].at(b.row, b.column) = b.count;
        const Point3d N = peakNormal(sample);
        // Allows a few units in the last place, as the two normalisations may round differently.
        EXPECT_DOUBLE_EQ(N.x, c.normal.x);
        EXPECT_DOUBLE_EQ(N.y, c.normal.y);
        EXPECT_DOUBLE_EQ(N.z, c.normal.z);
    }
}

// Checks how many numbers the sampling takes from the generator, because a change there would
// shift every later draw of a run.
TEST(DominantPlane, TheSamplingDrawsTwicePerSwapAndThricePerTriangle) {
    for (const auto& points : {planePoints(150, 5.0), widePoints()}) {
        ReconRandom a, b;
        a.seed(5);
        b.seed(5);
        const OrientationSample sample = sampleOrientations(a, points);
        // One swap for each point at two draws, then three draws for each triangle, accepted or
        // not. For the 125 wide points that is 250 + 3000000.
        const long long draws = 2LL * static_cast<long long>(points.size()) + 3LL * sample.drawn;
        for (long long k = 0; k < draws; ++k) b.draw();
        // The twin has skipped the expected number of draws, so the next values agree only if both
        // generators stand at the same place.
        EXPECT_EQ(a.draw(), b.draw());
        // The limits: 65536 accepted on a plane, 1000000 drawn beyond the gate.
        if (sample.accepted > 0) {
            // The plane stops at the accepted limit and the wide lattice, which accepts nothing,
            // at the drawn limit, so the two clouds cover both ends of the loop.
            EXPECT_EQ(sample.accepted, 65536);
        } else {
            EXPECT_EQ(sample.drawn, 1000000);
        }
        int counted = 0;
        for (const Matrix<float>& h : sample.histograms)
            for (int i = 0; i < h.getSize(); ++i) counted += static_cast<int>(h.data[i]);
        // Each accepted triangle adds one count to one of the three histograms, so the total over
        // all of them is the accepted number.
        EXPECT_EQ(counted, sample.accepted);
    }
}

// The colour ransac6h gives hue 0: (1, 0, 0) lifted by 0.2 and scaled.
const Point3d kHueZero{255.0, 0.2f / 1.2f * 255.0, 0.2f / 1.2f * 255.0};

// Follows the layout of the appended picture: the sphere's bins, then the points, then 512 points
// of the height line. Positions and colours grow in step.
TEST(PlaneDiagnostics, HistogramPicturesOfAPointCloud) {
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        bool drawn;
        double height;
        size_t red;
    };
    const Case cases[] = {
        {"99 points", planePoints(99, 5.0), false, 0, 0},
        {"the plane z = 5", planePoints(300, 5.0), true, 5.0, 300},
        // Heights 40, outside (-32.125, 32): an empty height histogram.
        {"a plane beyond the heights", planePoints(300, 40.0), true, -32.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The twin has the same seed, so sampling with it below repeats the histograms that
        // ransac6h built inside.
        ReconRandom random, twin;
        random.seed(7);
        twin.seed(7);
        // One entry is already there, to show that the call appends and doesn't clear; this is the
        // 1 in the offsets below.
        std::vector<Point3d> positions{Point3d{9, 9, 9}}, colours{Point3d{1, 2, 3}};
        Point3d N;
        const std::string out =
            capturedStdout([&] { N = ransac6h(random, c.points, 1.0, positions, colours); });
        ASSERT_EQ(positions.size(), colours.size());
        if (!c.drawn) {
            // Too few points: nothing is printed or appended, and the normal stays zero.
            EXPECT_EQ(out, "");
            EXPECT_EQ(positions.size(), 1u);
            EXPECT_EQ(N.z, 0.0);
            continue;
        }
        // No cameras are passed in, so nothing turns the normal and it keeps the positive sign of
        // its histogram's axis.
        EXPECT_EQ(N.z, 1.0);
        // The sphere: the bins counted more than once, two points each.
        const OrientationSample sample = sampleOrientations(twin, c.points);
        size_t bins = 0;
        for (const Matrix<float>& h : sample.histograms)
            for (int i = 0; i < h.getSize(); ++i) bins += h.data[i] > 1.0f ? 1 : 0;
        // All triangles of a level plane have the ratios 0 and 0, so they share one bin.
        EXPECT_EQ(bins, 1u);
        // For 300 points this is 1 + 2 + 300 + 512 = 815.
        ASSERT_EQ(positions.size(), 1 + 2 * bins + c.points.size() + 512);
        // The bin's two points sit on opposite sides of the sphere about (0, 0, 16) with radius 5,
        // along the normal.
        EXPECT_EQ(positions[1].z, 21.0);
        EXPECT_EQ(positions[2].z, 11.0);
        // The points in working order, red on the peak height.
        size_t red = 0;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Point3d& colour = colours[1 + 2 * bins + i];
            // A point at the peak height is pure red with green 0. The red of the line is lifted
            // to green 42.5, so the two can't be confused.
            red += colour.x == 255.0 && colour.y == 0.0 ? 1 : 0;
        }
        EXPECT_EQ(red, c.red);
        // The height line through (0, 0, 16) along N from -32 in 1/8 steps.
        const size_t line = 1 + 2 * bins + c.points.size();
        EXPECT_EQ(positions[line].z, 16.0 - 32.0);
        // The last of the 512 steps is at height 511 / 8 - 32 = 31.875, drawn at 47.875.
        EXPECT_EQ(positions[line + 511].z, 16.0 + 511 * 0.125 - 32.0);
        // With an empty height histogram no bin stands out, so the whole line keeps the colour of
        // hue 0.
        if (c.red == 0) {
            for (size_t i = line; i < positions.size(); ++i) {
                EXPECT_NEAR(colours[i].x, kHueZero.x, 1e-3);
                EXPECT_NEAR(colours[i].y, kHueZero.y, 1e-3);
            }
        } else {
            // Hue 1 (pure red) at the peak bin 5 x 8 + 256.
            EXPECT_EQ(colours[line + 296].y, 0.2f / 1.2f * 255.0);
        }
        EXPECT_NE(out.find(" xy.max()\n"), std::string::npos);
        EXPECT_NE(out.find(" xz.max()\n"), std::string::npos);
        EXPECT_NE(out.find(" yz.max()\n"), std::string::npos);
        EXPECT_NE(out.find("ransac6h time "), std::string::npos);
    }
}

TEST(PlaneDiagnostics, Ransac6KeepsEntriesBelow1000AndAlwaysTimesItself) {
    ReconRandom random;
    std::vector<Point3d> points = planePoints(99, 5.0);
    // With this and the next entry the list has 101 points, but only 99 are below 1000. If the
    // filter let either through, ransac6h would have enough to draw.
    points.push_back(Point3d{1000.0, 0.0, 0.0});
    points.push_back(Point3d{kReset, kReset, kReset});
    std::vector<Point3d> positions, colours;
    const std::string out = capturedStdout([&] { ransac6(random, points, positions, colours); });
    EXPECT_TRUE(positions.empty());
    EXPECT_EQ(out.find("ransac6h"), std::string::npos);
    // Searching backwards from position 0 can match only there, so this checks that the output
    // starts with the timing line.
    EXPECT_EQ(out.rfind("ransac6 time ", 0), 0u);
}

// Spoils one view each of two points, so that a result shows which cameras were used.
TEST(TwoViews, TriangulatesFromTwoCamerasOnly) {
    ReconState s;
    std::vector<Point3d> points = recon_test::cloudPoints(12);
    scene::SliceTruth truth = recon_test::lineTruth(5, points, 0.3);
    recon_test::placeTruth(s, truth);
    reconData& r = s.state();
    // Point 3 is not seen by camera 4, point 5 not by camera 1.
    recon_test::observationOf(r, 3, 4).x = -2000.0f;
    recon_test::observationOf(r, 5, 1).x = -2500.0f;
    struct Case {
        int a, b;
        std::vector<int> missing;
    };
    // Cameras 0 and 4 lose only point 3, as the missing view of point 5 is in camera 1, which
    // isn't in the pair. Cameras 1 and 3 lose only point 5 for the same reason.
    for (const Case& c : {Case{0, 4, {3}}, Case{1, 3, {5}}}) {
        SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
        double value = 0.0;
        const std::vector<Point3d> out = triangulateTwoViews(
            r, *r.current, c.a, r.current->cid[c.a].pose, c.b, r.current->cid[c.b].pose, &value);
        // The call overwrites the 0.0 set above with this fixed value, whichever pair is given.
        EXPECT_EQ(value, 0.0001);
        ASSERT_EQ(out.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            const bool missing = std::find(c.missing.begin(), c.missing.end(),
                                           static_cast<int>(i)) != c.missing.end();
            // Results follow the order of the slice's own points, and hashindices leads from there
            // to the cloud. A point that one of the two cameras misses stays at the origin but
            // keeps its place, so the sizes agree.
            const Point3d expected = missing ? Point3d{} : points[r.current->hashindices[i]];
            EXPECT_NEAR(out[i].x, expected.x, 2e-3);
            EXPECT_NEAR(out[i].y, expected.y, 2e-3);
            EXPECT_NEAR(out[i].z, expected.z, 2e-3);
        }
    }
}

// Checks that the cameras' largest spread ends up along x and the least along z, and that their
// mean doesn't end below the origin.
TEST(TwoViews, AlignToCameraAxesTurnsThePrincipalAxesOfTheCameras) {
    struct Case {
        const char* name;
        std::vector<Point3d> cameras;
        bool moves;
    };
    // Spread most along x, least along z, about (0, 0, 5) and (0, 0, -5):
    // the same rotation, so one mean lies below and takes the half turn.
    std::vector<Point3d> above, below;
    // The offsets come in opposite pairs and cancel, so the means are (0, 0, 5) and (0, 0, -5).
    // Their squares sum to 112 in x, 10.5 in y and 0.7 in z, far enough apart for the order of the
    // axes to be clear.
    for (const Point3d& p : {Point3d{6, 1, 0.5}, Point3d{-6, -1, -0.5}, Point3d{2, -2, 0.3},
                             Point3d{-2, 2, -0.3}, Point3d{4, 0.5, -0.1}, Point3d{-4, -0.5, 0.1}}) {
        above.push_back(Point3d{p.x, p.y, p.z + 5.0});
        below.push_back(Point3d{p.x, p.y, p.z - 5.0});
    }
    const Case cases[] = {
        {"no camera below 1000", {}, false},
        {"the six axis centres",
         {Point3d{3, 0, 0}, Point3d{-3, 0, 0}, Point3d{0, 2, 0}, Point3d{0, -2, 0},
          Point3d{0, 0, 1}, Point3d{0, 0, -1}},
         true},
        {"a mean above the origin", above, true},
        {"a mean below the origin", below, true},
    };
    int turns = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneScene scene(planePoints(50, 5.0), c.cameras);
        const CommonFrame before = CommonFrame::of(scene.r, scene.m);
        Matrix<double> R;
        const std::string out = capturedStdout([&] { R = alignToCameraAxes(scene.r, scene.m); });
        const CommonFrame after = CommonFrame::of(scene.r, scene.m);
        // The text "mc(" is taken as the sign of the half turn.
        turns += out.find("mc(") != std::string::npos ? 1 : 0;
        if (!c.moves) {
            EXPECT_TRUE(sameTables(before, after));
            // With no camera to align, the returned rotation is exactly the identity. The loop
            // goes on here because mean() below needs at least one camera.
            for (int i = 0; i < 9; ++i) EXPECT_EQ(R.data[i], identityMatrix(3).data[i]);
            continue;
        }
        // A determinant of +1 rules out a reflection, which would also order the spreads correctly
        // but mirror the scene.
        EXPECT_NEAR(matrixDeterminant(R), 1.0, 1e-9);
        EXPECT_LT(largestProductChange(before, after), 1e-12);
        const std::vector<Point3d> moved(after.cameras.begin(),
                                         after.cameras.begin() + c.cameras.size());
        EXPECT_GE(mean(moved).z, 0.0);
        // The largest spread along x, the least along z.
        double spread[3] = {0, 0, 0};
        // Sums of squares about the mean. All three share the same count, so they can be compared
        // without dividing.
        for (const Point3d& p : moved) {
            const Point3d d{p.x - mean(moved).x, p.y - mean(moved).y, p.z - mean(moved).z};
            spread[0] += d.x * d.x;
            spread[1] += d.y * d.y;
            spread[2] += d.z * d.z;
        }
        EXPECT_GT(spread[0], spread[1]);
        EXPECT_GT(spread[1], spread[2]);
        if (std::string(c.name) == "the six axis centres") {
            // The spreads of these centres are 18, 8 and 2, already in the wanted order, so the
            // rotation has nothing to turn.
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(R.data[i], identityMatrix(3).data[i], 1e-3);
        }
    }
    // Only the mean below the origin is turned. The six axis centres have their mean at height 0,
    // which isn't below, and the case without cameras ends before.
    EXPECT_EQ(turns, 1);
}

TEST(TwoViews, ASingularCameraMatrixStopsTheAlignmentBeforeAnythingMoves) {
    PlaneScene scene(planePoints(50, 5.0), {Point3d{3, 1, 0}, Point3d{-3, 0, 1}, Point3d{0, 2, 0}});
    // The middle one of three, so the first camera has inverted by the time this one fails; a
    // version that moved things as it went would already have changed the tables.
    scene.m.matrices[0][1] = Matrix<double>(4, 4);
    const CommonFrame before = CommonFrame::of(scene.r, scene.m);
    std::string text;
    // The exception is caught inside the capture, so both its text and the output printed before
    // it can be checked.
    const std::string out =
        capturedStdout([&] { text = thrownText([&] { alignToCameraAxes(scene.r, scene.m); }); });
    EXPECT_EQ(text, "alignToCameraAxes: a camera matrix does not invert (curr1)");
    // The failing matrix is printed first, under the same name the exception gives.
    EXPECT_EQ(out.rfind("curr1\n", 0), 0u);
    EXPECT_TRUE(sameTables(before, CommonFrame::of(scene.r, scene.m)));
}

}  // namespace
