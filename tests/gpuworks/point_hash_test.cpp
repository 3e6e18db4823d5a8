/*
 * Checks a spatial hash that sorts coloured points into grid cells and then merges well-filled
 * cells into one point each. A build takes a scale, the points and one colour per point, and
 * appends a cell when a point first reaches it, so the tests can address cells by creation index.
 * Each cell is also listed in a bucket computed from its integer coordinates. Merging reads the
 * counts and sums that the build left in the cells, so it needs a finished build on the same hash.
 */
#include "point_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const Point3d kRed{255, 0, 0};
const Point3d kBlack{0, 0, 0};

// Entry i of colours belongs to entry i of points. merge() starts from empty lists, so their sizes
// equal the number of merged cells.
struct Merged {
    std::vector<Point3d> points, colours;
};

Merged merge(const UnitHash& hash, int32_t unitMerge) {
    Merged m;
    mergeHashCells(hash, unitMerge, m.points, m.colours);
    return m;
}

}  // namespace

// At scale 16 a coordinate p maps to trunc((p + 1000) 16): 0.01 gives 16000.16 and 0.05 gives
// 16000.8, both cell 16000, while 0.07 gives 16001.12 and opens cell 16001.
TEST(PointHash, CellsAndBucketsOfTheGrid) {
    struct Case {
        const char* name;
        int32_t scale;
        std::vector<Point3d> points;
        size_t cells;
        std::vector<int32_t> counts;  // per cell, in creation order
    };
    const Case cases[] = {
        {"one cell holds two points", 16, {{0.01, 0.01, 0.01}, {0.05, 0.02, 0.06}}, 1, {2}},
        {"neighbouring cells", 16, {{0.01, 0.01, 0.01}, {0.07, 0.01, 0.01}}, 2, {1, 1}},
        // trunc((p + 1000) s): cell 0 spans (-1000 - 1/s, -1000 + 1/s).
        {"cell 0 is twice as wide",
         1,
         {{-1000.9, 0, 0}, {-999.1, 0, 0}, {-1001.1, 0, 0}},
         2,
         {2, 1}},
        {"negative cells mirror the positive ones", 1, {{-1001.5, 0, 0}, {-1001.9, 0, 0}}, 1, {2}},
        {"no points", 16, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitHash hash;
        buildPointHash(hash, c.scale, c.points, std::vector<Point3d>(c.points.size(), kRed));
        // The loop below indexes the cells and the expected counts together, so a wrong size has
        // to end the test here.
        ASSERT_EQ(hash.cells.size(), c.cells);
        EXPECT_EQ(hash.scale, c.scale);
        for (size_t i = 0; i < c.cells; ++i) {
            const UnitCell& cell = hash.cells[i];
            EXPECT_EQ(cell.count, c.counts[i]);
            const std::vector<int32_t> list =
                bucketCells(hash, unitBucket(cell.ix, cell.iy, cell.iz));
            // Membership is enough here, as different cells may share a bucket. The list holds
            // indices into hash.cells.
            EXPECT_NE(std::find(list.begin(), list.end(), int32_t(i)), list.end());
        }
        freePointHash(hash);
        EXPECT_TRUE(hash.bucketHead.empty());
        EXPECT_TRUE(hash.cells.empty());
    }
}

// The bucket is the low 21 bits of 997 ix + 113 iy + iz. For ix = -1 the sum is -997, which
// becomes 2097152 - 997 = 2096155, so negative cells get a non-negative bucket too. The cell
// (1000, 1000, 1000) sums to 1111000, below 2^21, and the mask leaves it unchanged.
TEST(PointHash, BucketWrapsIn32BitsAndKeepsTheLow21) {
    struct Case {
        int32_t ix, iy, iz, bucket;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 1, 1, 997 + 113 + 1},
        {-1, 0, 0, (1 << 21) - 997},
        // 997 * 2^30 wraps to 2^30 (997 is odd), whose low 21 bits are 0.
        {1 << 30, 0, 5, 5},
        {1000, 1000, 1000, (997 + 113 + 1) * 1000 & ((1 << 21) - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ix) + " " + std::to_string(c.iy) + " " +
                     std::to_string(c.iz));
        EXPECT_EQ(unitBucket(c.ix, c.iy, c.iz), c.bucket);
    }
}

TEST(PointHash, CellsOfOneBucketKeepTheirCreationOrder) {
    // At scale 1: cells (1000, 1000, 1113) and (1000, 1001, 1000) share the
    // bucket 997 000 + 113 000 + 1113 = 997 000 + 113 113 + 1000.
    const Point3d a{0.5, 0.5, 113.5}, b{0.5, 1.5, 0.5};
    // Guards the premise: without a shared bucket the order check below would prove nothing.
    ASSERT_EQ(unitBucket(1000, 1000, 1113), unitBucket(1000, 1001, 1000));
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "a first" : "b first");
        // Point a comes twice in both orders, so its second copy has to find the existing cell in
        // a bucket that may already list b's cell.
        const std::vector<Point3d> points =
            aFirst ? std::vector<Point3d>{a, b, a} : std::vector<Point3d>{b, a, a};
        UnitHash hash;
        buildPointHash(hash, 1, points, std::vector<Point3d>(3, kRed));
        ASSERT_EQ(hash.cells.size(), 2u);
        EXPECT_EQ(bucketCells(hash, unitBucket(1000, 1000, 1113)), (std::vector<int32_t>{0, 1}));
        // unitMerge 1 lets b's cell, with its single point, through as well. Merged points follow
        // the creation order of the cells.
        const Merged m = merge(hash, 1);
        ASSERT_EQ(m.points.size(), 2u);
        EXPECT_EQ(m.points[0].z, aFirst ? a.z : b.z);
        EXPECT_EQ(hash.cells[aFirst ? 0 : 1].count, 2);
    }
}

TEST(PointHash, MergesWellFilledCellsWithTheirMeanColour) {
    // The coordinates are permuted so that each axis averages 0.06 / 3 = 0.02, and all three
    // points stay in one cell at scale 16.
    const std::vector<Point3d> cell3 = {{0.01, 0.02, 0.03}, {0.02, 0.03, 0.01}, {0.03, 0.01, 0.02}};
    struct Case {
        const char* name;
        std::vector<Point3d> colours;
        int32_t unitMerge;
        size_t merged;
        Point3d colour;
    };
    // A cell merges once its count reaches unitMerge: 3 points pass 3 but not 4. The colour is
    // averaged over the coloured points alone, so one green point of 90 between two black ones
    // stays 90 rather than 30.
    const Case cases[] = {
        {"a cell of 3 with unitMerge 3", {kRed, kRed, {0, 0, 255}}, 3, 1, {170, 0, 85}},
        {"a cell of 3 with unitMerge 4", {kRed, kRed, kRed}, 4, 0, {}},
        {"black points count but do not colour", {kBlack, {0, 90, 0}, kBlack}, 1, 1, {0, 90, 0}},
        {"an all-black cell is white", {kBlack, kBlack, kBlack}, 1, 1, {255, 255, 255}},
        // sqrt(3) 1e-4 > 0.0001: coloured.
        {"a colour just above black",
         {{1e-4, 1e-4, 1e-4}, kBlack, kBlack},
         1,
         1,
         {1e-4, 1e-4, 1e-4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitHash hash;
        buildPointHash(hash, 16, cell3, c.colours);
        ASSERT_EQ(hash.cells.size(), 1u);
        EXPECT_EQ(hash.cells[0].count, 3);
        const Merged m = merge(hash, c.unitMerge);
        ASSERT_EQ(m.points.size(), c.merged);
        ASSERT_EQ(m.colours.size(), c.merged);
        // Nothing was merged, so there is no entry 0 to compare.
        if (c.merged == 0) continue;
        EXPECT_NEAR(m.points[0].x, 0.02, 1e-7);
        EXPECT_NEAR(m.points[0].y, 0.02, 1e-7);
        EXPECT_NEAR(m.colours[0].x, c.colour.x, 1e-4);
        EXPECT_NEAR(m.colours[0].y, c.colour.y, 1e-4);
        EXPECT_NEAR(m.colours[0].z, c.colour.z, 1e-4);
    }
}

TEST(PointHash, SumsAreFormedInDoubleAndStoredInFloat) {
    // 1.0f + (1 + 2^-23 + 2^-50) rounds up to 2 + 2^-22 in double; summing
    // the float of the second point gives the tie 2 + 2^-23, which rounds
    // to 2.
    const double second = 1.0 + std::ldexp(1.0, -23) + std::ldexp(1.0, -50);
    UnitHash hash;
    buildPointHash(hash, 1, {{1.0, 0, 0}, {second, 0, 0}}, {kRed, kRed});
    // Both x values truncate to 1001 after the shift by 1000, so their sums land in the same cell.
    ASSERT_EQ(hash.cells.size(), 1u);
    EXPECT_EQ(hash.cells[0].positionSum[0], float(2.0 + std::ldexp(1.0, -22)));
    EXPECT_EQ(hash.cells[0].colourSum[0], 510.0f);
    EXPECT_EQ(hash.cells[0].colouredCount, 2);
}

TEST(PointHash, LeavesOutPointsWithoutACellAndCountsThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four points have no cell: NaN, infinity, and 3e9 and -3e9, which exceed the 32-bit range at
    // scale 1. The first and the last share cell (1000, 1000, 1000), hence the count of 2.
    const std::vector<Point3d> points = {{0, 0, 0},   {nan, 0, 0},  {0, INFINITY, 0},
                                         {0, 0, 3e9}, {0, -3e9, 0}, {0.001, 0, 0}};
    UnitHash hash;
    testing::internal::CaptureStdout();
    buildPointHash(hash, 1, points, std::vector<Point3d>(points.size(), kRed));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "              4 buildPointHash leftOut\n");
    EXPECT_EQ(hash.leftOut, 4);
    ASSERT_EQ(hash.cells.size(), 1u);
    EXPECT_EQ(hash.cells[0].count, 2);

    // A clean cloud prints nothing; a new build starts from nothing.
    testing::internal::CaptureStdout();
    // The hash is reused without freeing it, so leftOut has to fall from 4 back to 0.
    buildPointHash(hash, 1, {{0, 0, 0}}, {kRed});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(hash.leftOut, 0);
    EXPECT_EQ(hash.cells.size(), 1u);
}

TEST(PointHash, RefusesColoursOfAnotherLength) {
    UnitHash hash;
    try {
        buildPointHash(hash, 16, {{0, 0, 0}, {1, 1, 1}}, {kRed});
        // Reached when the build accepts two points with one colour. The error is thrown as a
        // plain string, hence the catch of const char*.
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "buildPointHash: points and colours differ in length");
    }
}
