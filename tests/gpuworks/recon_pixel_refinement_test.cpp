// refinePixels: the neighbour count, the consensus of the neighbours'
// residuals, the tenth of a step and the 3.5 px leash.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pixel_refinement.h"
#include "pointCloudResult.h"
#include "recon_stage_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::observationOf;
using recon_test::ReconState;

const Point3d kCentre{0.2, 0.1, -5.0};

// Point 0 at kCentre with `satellites` points 0.1 from it on a circle, then
// `far` points away from the cluster; four cameras, exact observations,
// correction on with K = 0, every point in the leading share.
struct StarSlice {
    ReconState s;
    reconData& r = s.state();
    StarSlice(int satellites, int far = 0, bool centreLast = false) {
        std::vector<Point3d> points;
        for (int j = 0; j < satellites; ++j) {
            const double a = 2.0 * M_PI * j / satellites;
            points.push_back(
                Point3d{kCentre.x + 0.1 * std::cos(a), kCentre.y + 0.1 * std::sin(a), kCentre.z});
        }
        for (int j = 0; j < far; ++j) points.push_back(Point3d{-1.0 + 0.5 * j, -0.8, -6.0});
        if (centreLast)
            points.push_back(kCentre);
        else
            points.insert(points.begin(), kCentre);
        scene::SliceTruth truth = recon_test::lineTruth(4, points, 0.3);
        recon_test::placeTruth(s, truth);
        r.inlierShare = 1.0f;
        s.model().correctionOn = true;
    }
    sliceData& slice() { return *r.current; }
    // Residual (dx, dy) for point i in camera 0.
    void offset(int i, float dx, float dy) {
        trackPoint& p = observationOf(r, i, 0);
        p.x += dx;
        p.y += dy;
    }
    std::string refine(float radius) {
        return capturedStdout([&] { refinePixels(slice(), radius); });
    }
};

TEST(PixelRefinement, MovesATenthTowardsTheNeighboursConsensus) {
    struct Case {
        const char* name;
        int satellites;
        // Residuals of the satellites in camera 0, by satellite.
        std::vector<Point2f> residuals;
        int countNeig;
        // Expected move of the centre's observation in camera 0.
        Point2f move;
    };
    const std::vector<Point2f> ones(8, Point2f{1.0f, 0.0f});
    // Four at 0.5 and four on a ring of 30 px (mean 0): four agree.
    const std::vector<Point2f> fourAgree = {{0.5f, 0},  {0.5f, 0},  {0.5f, 0},   {0.5f, 0},
                                            {30.0f, 0}, {0, 30.0f}, {-30.0f, 0}, {0, -30.0f}};
    // Three at 0.5 and five on a 30 px ring: three do not.
    std::vector<Point2f> threeAgree = {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}};
    for (int j = 0; j < 5; ++j)
        threeAgree.push_back(Point2f{static_cast<float>(30.0 * std::cos(2.0 * M_PI * j / 5)),
                                     static_cast<float>(30.0 * std::sin(2.0 * M_PI * j / 5))});
    const Case cases[] = {
        {"eight neighbours agree", 8, ones, 1, {0.1f, 0.0f}},
        {"seven neighbours: not counted, not moved",
         7,
         std::vector<Point2f>(7, {1.0f, 0.0f}),
         0,
         {0.0f, 0.0f}},
        {"four of eight within 3.5 of their mean", 8, fourAgree, 1, {0.05f, 0.0f}},
        {"three of eight: not moved", 8, threeAgree, 1, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StarSlice f(c.satellites);
        for (int j = 0; j < c.satellites; ++j) f.offset(j + 1, c.residuals[j].x, c.residuals[j].y);
        const trackPoint before = observationOf(f.r, 0, 0);
        const std::string out = f.refine(0.1001f);
        EXPECT_EQ(out, "              " + std::to_string(c.countNeig) + " countNeig\n");
        const trackPoint& after = observationOf(f.r, 0, 0);
        EXPECT_NEAR(after.x - before.x, c.move.x, 1e-4);
        EXPECT_NEAR(after.y - before.y, c.move.y, 1e-4);
        EXPECT_EQ(after.xCopy, before.xCopy);
    }
}

TEST(PixelRefinement, TheLeashOfThreePointFivePixels) {
    struct Case {
        const char* name;
        // The centre already this far from its first position (x), and its
        // neighbours' residual.
        float already;
        float neighbours;
        bool moves;
    };
    const Case cases[] = {
        // 3.4 + 0.1 (8.4 - 3.4) = 3.9: beyond the leash.
        {"3.4 px away, a step to 3.9", 3.4f, 8.4f, false},
        {"3.0 px away, a step to 3.1", 3.0f, 4.0f, true},
        {"3.4 px away, a step back to 3.3", 3.4f, 2.4f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StarSlice f(8);
        f.offset(0, c.already, 0.0f);
        for (int j = 1; j <= 8; ++j) f.offset(j, c.neighbours, 0.0f);
        const float before = observationOf(f.r, 0, 0).x;
        f.refine(0.1001f);
        const float moved = observationOf(f.r, 0, 0).x - before;
        EXPECT_EQ(moved != 0.0f, c.moves) << moved;
        if (c.moves) { EXPECT_NEAR(moved, 0.1f * (c.neighbours - c.already), 1e-4); }
    }
}

TEST(PixelRefinement, WhatLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        bool correction;
        float radius;
        float share;
        bool centreLast;
        const char* line;
    };
    const Case cases[] = {
        {"correction off: no line", false, 0.1001f, 1.0f, false, ""},
        {"radius 0", true, 0.0f, 1.0f, false, "              0 countNeig\n"},
        {"negative radius", true, -1.0f, 1.0f, false, "              0 countNeig\n"},
        // 9 + 3 points at 0.75: the leading 9 leave out the centre, last.
        {"outside the leading share", true, 0.1001f, 0.75f, true, "              0 countNeig\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StarSlice f(8, 3, c.centreLast);
        f.s.model().correctionOn = c.correction;
        f.r.inlierShare = c.share;
        const int centre = c.centreLast ? 11 : 0;
        for (int i = 0; i < 12; ++i)
            if (i != centre) f.offset(i, 1.0f, 0.0f);
        std::vector<float> before;
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 4; ++k) before.push_back(observationOf(f.r, i, k).x);
        EXPECT_EQ(f.refine(c.radius), c.line);
        size_t at = 0;
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(observationOf(f.r, i, k).x, before[at++]);
    }
}

}  // namespace
