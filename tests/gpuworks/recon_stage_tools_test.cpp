// What the refinement stages share: the fixed four blocks of their parallel
// regions, the ranking order and the radius neighbour lists.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "block_pool.h"
#include "geometry_test_support.h"
#include "radius_neighbours.h"
#include "ranking_record.h"

namespace {

using geometry_test::thrownText;

// Checks the tools against answers that do not depend on thread timing. BlockPool.run cuts n items
// into four half-open ranges, recorded as Bounds, and has to give the same cuts and the same error
// on each tested thread count. sortRanking is compared with hand-written index orders, ties and
// NaN included. radiusNeighbours must return exactly the lists of a brute-force scan, order of
// entries included.
struct Bounds {
    int begin;
    int end;
    bool operator==(const Bounds& o) const { return begin == o.begin && end == o.end; }
};

// The block size is n / 4 rounded up and the ends are clamped to n: for n = 5 the size is 2,
// giving 0-2, 2-4, 4-5 and an empty 5-5. A negative n counts as 0.
TEST(BlockPool, CutsIntoFourContiguousBlocksOnAnyThreadCount) {
    struct Case {
        int n;
        std::vector<Bounds> blocks;
    };
    const Case cases[] = {
        {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, {1, {{0, 1}, {1, 1}, {1, 1}, {1, 1}}},
        {2, {{0, 1}, {1, 2}, {2, 2}, {2, 2}}}, {4, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {5, {{0, 2}, {2, 4}, {4, 5}, {5, 5}}}, {8, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
        {9, {{0, 3}, {3, 6}, {6, 9}, {9, 9}}}, {-3, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (int threads : {1, 2, 4, 8}) {
        BlockPool pool(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", threads " + std::to_string(threads));
            // The -1 bounds would expose a block that was never called; empty blocks are called as
            // well.
            std::vector<Bounds> seen(4, Bounds{-1, -1});
            // Each block writes only its own element, so the threads need no lock.
            pool.run(c.n, [&](int block, int begin, int end) { seen[block] = Bounds{begin, end}; });
            EXPECT_EQ(seen, c.blocks);
        }
    }
    EXPECT_EQ(blockSize(5), 2);
    EXPECT_EQ(blockSize(0), 0);
}

TEST(BlockPool, AnErrorInABlockReachesTheCallerAfterEveryBlock) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        BlockPool pool(threads);
        // Blocks may run at the same time, so the counter has to be atomic.
        std::atomic<int> ran{0};
        const std::string text = thrownText([&] {
            pool.run(40, [&](int block, int, int) {
                ++ran;
                // Two blocks throw, and the lower block number must win whichever finishes first.
                // All four still run, as the count of 4 shows.
                if (block == 3) throw "block three";
                if (block == 1) throw "block one";
            });
        });
        EXPECT_EQ(text, "block one");
        EXPECT_EQ(ran.load(), 4);
        // The pool goes on working.
        std::vector<int> sums(4, 0);
        // An error kept from the previous run would surface here, and a lost worker would leave a
        // sum at 0.
        pool.run(8, [&](int block, int begin, int end) { sums[block] = end - begin; });
        EXPECT_EQ(sums, (std::vector<int>{2, 2, 2, 2}));
    }
}

TEST(BlockPool, ThreadCountOutsideOneToEightIsRefused) {
    BlockPool pool;
    EXPECT_EQ(pool.threads(), 4);
    for (int bad : {0, 9, -1}) {
        SCOPED_TRACE(bad);
        // A refused count leaves the old one in force, so the pool still has 4 threads.
        EXPECT_EQ(thrownText([&] { pool.setThreads(bad); }), "BlockPool: threads outside 1 to 8");
        EXPECT_EQ(pool.threads(), 4);
    }
    pool.setThreads(8);
    EXPECT_EQ(pool.threads(), 8);
}

TEST(RankingRecord, AscendingValuesTiesByIndexNanLast) {
    struct Case {
        const char* name;
        std::vector<RankRecord> records;
        std::vector<int32_t> order;
    };
    // Floats just above 1 are about 1.2e-7 apart, so 1 + 1e-8 rounds back to 1 and the tie is
    // decided by index.
    const float tiny = 1e-8f;
    const Case cases[] = {
        {"ascending", {{3.0f, 0}, {1.0f, 1}, {2.0f, 2}}, {1, 2, 0}},
        {"equal values by index", {{2.0f, 4}, {1.0f, 3}, {2.0f, 1}, {2.0f, 2}}, {3, 1, 2, 4}},
        // Values equal only in double precision are equal here.
        {"single precision", {{1.0f + tiny, 5}, {1.0f, 2}}, {2, 5}},
        {"NaN last, by index", {{NAN, 3}, {5.0f, 2}, {NAN, 0}, {-1.0f, 1}}, {1, 2, 0, 3}},
        {"infinities", {{INFINITY, 0}, {-INFINITY, 1}, {0.0f, 2}}, {1, 2, 0}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RankRecord> records = c.records;
        // NaN needs its own rule: every ordered comparison with it is false, so a bare "less than"
        // would not be a valid sort order.
        sortRanking(records);
        std::vector<int32_t> order;
        for (const RankRecord& r : records) order.push_back(r.index);
        EXPECT_EQ(order, c.order);
    }
}

// The lists of the plain all-pairs scan.
std::vector<std::vector<int32_t>> scannedNeighbours(const std::vector<Point3d>& p, int count,
                                                    double radius) {
    std::vector<std::vector<int32_t>> lists(count);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y, dz = p[i].z - p[j].z;
            // The comparison is strict, so a point at exactly the radius is no neighbour and
            // radius 0 finds nothing, not even duplicates. NaN distances or radii compare false
            // and drop out too.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < radius) {
                // Each list comes out ascending: a point first receives its smaller partners while
                // they are the outer index, then its larger ones during its own turn.
                lists[i].push_back(j);
                lists[j].push_back(i);
            }
        }
    return lists;
}

TEST(RadiusNeighbours, SameListsAsTheAllPairsScan) {
    std::vector<Point3d> cloud;
    for (int i = 0; i < 600; ++i)
        cloud.push_back(Point3d{std::fmod(i * 0.618034, 1.0) * 3.0 - 1.5,
                                std::fmod(i * 0.754878, 1.0) * 2.0,
                                -std::fmod(i * 0.569840, 1.0) * 1.0});
    // Points on a cell boundary, at exactly the radius and just inside it,
    // duplicates and non-finite points.
    cloud.push_back(Point3d{0.0, 0.0, 0.0});
    // This point is exactly 0.25 from the origin point and must be left out at radius 0.25; the
    // next one, at 0.2499999999, must be in.
    cloud.push_back(Point3d{0.25, 0.0, 0.0});
    cloud.push_back(Point3d{-0.2499999999, 0.0, 0.0});
    cloud.push_back(Point3d{0.0, 0.0, 0.0});
    cloud.push_back(Point3d{NAN, 0.0, 0.0});
    cloud.push_back(Point3d{INFINITY, 1.0, 1.0});
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        // Only the leading count points take part, as searchers and as neighbours.
        int count;
        double radius;
    };
    std::vector<Point3d> far = cloud;
    // At radius 0.25 this coordinate would need a cell number far beyond any built-in integer
    // type.
    far.push_back(Point3d{1e300, 0.0, 0.0});
    const Case cases[] = {
        {"radius 0.25", cloud, static_cast<int>(cloud.size()), 0.25},
        {"radius 0.7", cloud, static_cast<int>(cloud.size()), 0.7},
        {"the leading 300 only", cloud, 300, 0.3},
        {"radius larger than the cloud", cloud, 200, 100.0},
        {"a far point: the plain scan", far, static_cast<int>(far.size()), 0.25},
        {"radius 0", cloud, 100, 0.0},
        {"negative radius", cloud, 100, -1.0},
        {"NaN radius", cloud, 100, NAN},
        {"no points", {}, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(radiusNeighbours(c.points, c.count, c.radius),
                  scannedNeighbours(c.points, c.count, c.radius));
    }
}

}  // namespace
