// rankSlicePoints: each point's worst distance over the cameras of the four
// blocks, unusable points last, the seeded shuffle of the leading share, the
// lens switch's two effects and superMedB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "pointCloudResult.h"
#include "point_ranking.h"
#include "recon_clock.h"
#include "recon_stage_support.h"

namespace {

using recon_test::observationOf;
using recon_test::ReconState;

int64_t clockA() { return 1700000000123456; }
int64_t clockB() { return 1700000000123457; }

// Restores the wall clock at the end of a test.
struct ClockScope {
    explicit ClockScope(MicrosecondClock clock) { setReconClock(clock); }
    ~ClockScope() { setReconClock(nullptr); }
};

struct RankSlice {
    ReconState s;
    reconData& r = s.state();
    RankSlice(int cameras, int points) {
        scene::SliceTruth truth = recon_test::lineTruth(cameras, recon_test::cloudPoints(points));
        recon_test::placeTruth(s, truth);
    }
    sliceData& slice() { return *r.current; }
    void shift(int point, int camera, float dx) { observationOf(r, point, camera).x += dx; }
    void hide(int point, int camera) { observationOf(r, point, camera).x = -2000.0f; }
    // The track ids in their new order (track i is point i of the start).
    std::vector<int32_t> order() const { return r.current->hashindices; }
};

TEST(PointRanking, WorstDistanceOverTheBlocks) {
    // Twelve cameras: blocks of three. Point 0 is seen by cameras 0 and 2 of
    // block 0 at 2 and 1 px and by no other camera: max(2 x 1.1, 1) = 2.2;
    // points 1 and 2 are 2.19 and 2.21 px off in one camera; point 3 is
    // unusable, point 4 5000 px off, point 5 NaN. No shuffle (share 0).
    RankSlice f(12, 40);
    f.r.inlierShare = 0.0f;
    f.shift(0, 0, 2.0f);
    f.hide(0, 1);
    f.shift(0, 2, 1.0f);
    for (int k = 3; k < 12; ++k) f.hide(0, k);
    f.shift(1, 5, 2.19f);
    f.shift(2, 7, 2.21f);
    f.slice().GlobRes[3].x = 0.0;
    f.shift(4, 9, 5000.0f);
    f.slice().GlobRes[5].y = NAN;
    rankSlicePoints(f.slice(), false);
    const std::vector<int32_t> order = f.order();
    ASSERT_EQ(order.size(), 40u);
    const std::vector<int32_t> tail(order.end() - 6, order.end());
    EXPECT_EQ(tail, (std::vector<int32_t>{1, 0, 2, 4, 3, 5}));
    // The points follow their tracks; the unusable ones stay in the lists.
    EXPECT_TRUE(std::isnan(f.slice().GlobRes[39].y));
    EXPECT_EQ(f.slice().GlobRes[38].x, 0.0);
    EXPECT_TRUE(f.slice().superMedB.empty());
}

// Point i is i / 100 px off in camera 0: the ranking is the index order.
struct GradedSlice : RankSlice {
    GradedSlice(int points, float share) : RankSlice(4, points) {
        r.inlierShare = share;
        for (int i = 0; i < points; ++i) shift(i, 0, 0.01f * i);
    }
};

TEST(PointRanking, TheLeadingShareIsShuffledFromTheClock) {
    ClockScope clock(clockA);
    struct Case {
        const char* name;
        float share;
        int maxPoints;
        size_t cut;
        size_t superMedB;
    };
    const Case cases[] = {
        {"50 % of 1000", 0.5f, 2000, 500, 500},
        {"superMedB limited by maxPoints", 0.5f, 300, 500, 300},
        {"a cut of 1 swaps the first with itself", 0.001f, 2000, 1, 1},
        {"no cut", 0.0f, 2000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GradedSlice f(1000, c.share);
        f.r.maxPoints = c.maxPoints;
        rankSlicePoints(f.slice(), false);
        const std::vector<int32_t> order = f.order();
        // The best `cut` come first in some order, the rest ascending.
        std::set<int32_t> head(order.begin(), order.begin() + c.cut);
        EXPECT_EQ(head.size(), c.cut);
        EXPECT_TRUE(head.empty() || *head.rbegin() == static_cast<int32_t>(c.cut) - 1);
        for (size_t j = c.cut; j < order.size(); ++j) ASSERT_EQ(order[j], static_cast<int32_t>(j));
        if (c.cut > 10) { EXPECT_FALSE(std::is_sorted(order.begin(), order.begin() + c.cut)); }
        ASSERT_EQ(f.slice().superMedB.size(), c.superMedB);
        for (size_t j = 0; j < c.superMedB; ++j)
            EXPECT_TRUE(recon_test::samePoint(f.slice().superMedB[j], f.slice().GlobRes[j]));
    }
}

TEST(PointRanking, TheSameClockShufflesAlike) {
    std::vector<int32_t> orders[3];
    const MicrosecondClock clocks[3] = {clockA, clockA, clockB};
    for (int run = 0; run < 3; ++run) {
        ClockScope clock(clocks[run]);
        GradedSlice f(300, 0.7f);
        rankSlicePoints(f.slice(), false);
        orders[run] = f.order();
    }
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_NE(orders[0], orders[2]);
}

TEST(PointRanking, LensCorrectionAndTheFlag) {
    struct Case {
        const char* name;
        bool correction;
        bool flag;
        bool passesFinished;
        bool shuffled;
        bool recompute;
    };
    const Case cases[] = {
        {"correction on, flag set: ascending, refit asked", true, true, false, false, true},
        {"passes finished: no refit asked", true, true, true, false, false},
        {"flag clear: shuffled", true, false, false, true, false},
        {"correction off: shuffled", false, true, false, true, false},
    };
    ClockScope clock(clockA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GradedSlice f(200, 0.7f);
        pointCloudResult& model = f.s.model();
        model.correctionOn = c.correction;
        model.fullRun = c.passesFinished;
        model.recomputeInverse = false;
        rankSlicePoints(f.slice(), c.flag);
        const std::vector<int32_t> order = f.order();
        EXPECT_EQ(!std::is_sorted(order.begin(), order.end()), c.shuffled);
        EXPECT_EQ(model.recomputeInverse.load(), c.recompute);
    }
    // An empty slice changes nothing.
    RankSlice empty(4, 0);
    empty.slice().superMedB = {Point3d{1, 2, 3}};
    rankSlicePoints(empty.slice(), false);
    EXPECT_EQ(empty.slice().superMedB.size(), 1u);
}

}  // namespace
