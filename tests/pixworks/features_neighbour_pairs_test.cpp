/*
 * Checks the search for neighbouring points on a grid of cells, which gives its result as index
 * pairs or as a list for each point. referencePairs applies the cell rules directly to all pairs
 * of points, and the tests compare it with findNeighbourPairs and with the pairs and lists methods
 * of a reused NeighbourSearch. Larger sets from recordedSets are checked through listDigest
 * against recorded values, so their seeded generator must be drawn from in an unchanged order. The
 * last tests place points by hand at cell distances where the rules change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "neighbour_pairs.h"

namespace {

struct Point2 {
    float x, y;
};
struct Point3 {
    float x, y, z;
};

// Every pair of points tested directly against the cell rules.
std::vector<IndexPair> referencePairs(const std::vector<Point2>& points, int width, int height) {
    std::vector<IndexPair> pairs;
    const int n = static_cast<int>(points.size());
    if (n == 0 || width <= 0 || height <= 0) return pairs;
    // The side gives the frame about n * 2 / 3 square cells, or 1.5 points a cell: 150 points on
    // 100 x 100 give 100 / sqrt(100) = 10. Rounding here decides the cell of a point near a
    // boundary, so rearranging the expression can change the pairs.
    const float s = std::sqrt(float(width * height)) * (1.0f / std::sqrt(n * 0.6666667f));
    const float inv = 1.0f / s;
    const int columns = int(std::ceil(width * inv)), rows = int(std::ceil(height * inv));
    // The cast cuts towards zero, so a point less than one side to the left of the frame still
    // counts in column 0; rows behave the same way above it.
    auto column = [&](int i) { return int(points[i].x * inv); };
    auto row = [&](int i) { return int(points[i].y * inv); };
    // Asked of j but not of i. A point outside the grid is not found by others, yet it looks for
    // stored points itself and can so appear in a pair.
    auto stored = [&](int j) {
        return column(j) >= 0 && column(j) < columns && row(j) >= 0 && row(j) < rows;
    };
    for (int i = 0; i < n; ++i) {
        int near = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i || !stored(j) || std::abs(column(j) - column(i)) > 1 ||
                std::abs(row(j) - row(i)) > 1)
                continue;
            const float dx = points[i].x - points[j].x, dy = points[i].y - points[j].y;
            if (dx * dx + dy * dy < s * s) {
                pairs.emplace_back(std::min(i, j), std::max(i, j));
                ++near;
            }
        }
        // Three near points are enough. With fewer, i is also paired with the stored points of
        // rings 2 and 3 at whatever distance, while points in the adjacent cells that are s or
        // more away stay unpaired.
        if (near >= 3) continue;
        for (int j = 0; j < n; ++j) {
            // The ring is the larger of the column and row distances: from cell (0, 0), cell (3,
            // 1) is in ring 3.
            const int ring = std::max(std::abs(column(j) - column(i)), std::abs(row(j) - row(i)));
            if (j != i && stored(j) && (ring == 2 || ring == 3))
                pairs.emplace_back(std::min(i, j), std::max(i, j));
        }
    }
    // A pair found from both ends is in the list twice. unique removes just adjacent duplicates,
    // so the sort has to come first.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

std::vector<Point2> randomPoints(std::mt19937& rng, int n, float x0, float x1, float y0, float y1) {
    std::uniform_real_distribution<float> x(x0, x1), y(y0, y1);
    std::vector<Point2> points(n);
    // A braced list is evaluated from left to right, so x is drawn before y with any compiler.
    for (Point2& p : points) p = {x(rng), y(rng)};
    return points;
}

// Point sets of the recorded neighbour-list digests: n points on W x H.
struct PointSet {
    std::string name;
    // x and y in turn: point j is at xy[2 * j] and xy[2 * j + 1].
    std::vector<float> xy;
    int width, height;
};

std::vector<PointSet> recordedSets() {
    std::vector<PointSet> sets;
    // One generator serves all sets in turn, so one draw more or less changes the random sets that
    // follow and their digests.
    std::mt19937 rng(46);
    auto uniform = [&](int n, float x0, float x1, float y0, float y1) {
        std::uniform_real_distribution<float> x(x0, x1), y(y0, y1);
        std::vector<float> xy;
        for (int i = 0; i < n; ++i) xy.insert(xy.end(), {x(rng), y(rng)});
        return xy;
    };
    sets.push_back({"uniform 5000", uniform(5000, 0, 640, 0, 480), 640, 480});
    sets.push_back({"beyond the edges 4000", uniform(4000, -80, 720, -60, 540), 640, 480});
    {
        // The lattice of the cneig benchmark: many points with only far neighbours.
        std::vector<float> xy;
        for (int l = 0; l < 5000; ++l) {
            // l = 0 gives g = 2 and age = 15, the point (5, 6.5). l = 16 gives g = 1 and age = 29,
            // and the shift of 311 puts it at (278, 385.9).
            const int g = (75 - l % 30) / 30, age = (75 - l % 30) % 30;
            xy.insert(xy.end(), {5.0f + (l * 37 + (g % 2) * 311) % 630, 5.0f + (l * 53) % 470 + 0.1f * age});
        }
        sets.push_back({"lattice 5000", xy, 640, 480});
    }
    {
        // On the border lines, on cell boundaries, repeated, and not finite.
        std::vector<float> xy;
        // The same expression as the cell side in referencePairs, about 12.39 for 3000 points, so
        // the multiples in case 3 lie on or right next to cell boundaries. This holds because each
        // pass of the loop adds exactly one point.
        const float side = std::sqrt(640.0f * 480.0f) * (1.0f / std::sqrt(3000 * 0.6666667f));
        std::uniform_int_distribution<int> kind(0, 9), cellStep(0, 40);
        std::uniform_real_distribution<float> x(0, 640), y(0, 480);
        for (int i = 0; i < 3000; ++i) {
            switch (kind(rng)) {
                case 0: xy.insert(xy.end(), {0.0f, y(rng)}); break;
                case 1: xy.insert(xy.end(), {640.0f, y(rng)}); break;
                case 2: xy.insert(xy.end(), {x(rng), 480.0f}); break;
                case 3: xy.insert(xy.end(), {side * cellStep(rng), side * cellStep(rng)}); break;
                case 4:
                    // The first point has no earlier one to repeat, so it falls through to the
                    // case that is not finite.
                    if (i > 0) {
                        const int j = static_cast<int>(rng() % i);
                        // The braces hold copies of the two values, so they survive when insert
                        // moves xy to new memory.
                        xy.insert(xy.end(), {xy[2 * j], xy[2 * j + 1]});
                        break;
                    }
                    [[fallthrough]];
                case 5: xy.insert(xy.end(), {i % 2 ? NAN : INFINITY, y(rng)}); break;
                // Kinds 6 to 9, so about four points in ten are ordinary ones.
                default: xy.insert(xy.end(), {x(rng), y(rng)});
            }
        }
        sets.push_back({"border, boundaries, repeats", xy, 640, 480});
    }
    {
        std::vector<float> xy;
        for (int k = 0; k < 12; ++k) {
            // 150 points in a 6 x 6 square have many near neighbours, while the scattered loners
            // added below can have fewer than three and then use the outer rings.
            const std::vector<float> cluster = uniform(150, 50.0f * k, 50.0f * k + 6, 35.0f * k, 35.0f * k + 6);
            xy.insert(xy.end(), cluster.begin(), cluster.end());
        }
        const std::vector<float> loners = uniform(40, 0, 640, 0, 480);
        xy.insert(xy.end(), loners.begin(), loners.end());
        sets.push_back({"clusters and loners", xy, 640, 480});
    }
    // With a height of 3 and y from -2 to 5, points lie above and below the frame.
    sets.push_back({"narrow 1000", uniform(1000, 0, 2000, -2, 5), 2000, 3});
    sets.push_back({"few 7", uniform(7, 0, 100, 0, 100), 100, 100});
    return sets;
}

// Mixes the values in byte by byte, lowest byte first, so the digest depends on the order of the
// entries but not on the byte order of the machine. The cast to uint32_t makes the shift bring in
// zeros for a negative value.
uint64_t listDigest(const NeighbourSearch::Lists& lists) {
    uint64_t h = 14695981039346656037ULL;
    auto add = [&](int32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
            h *= 1099511628211ULL;
        }
    };
    for (int32_t v : lists.start) add(v);
    for (int32_t v : lists.indices) add(v);
    return h;
}

TEST(NeighbourPairs, EqualsDirectReferenceOnRandomClusteredAndIsolatedPoints) {
    std::mt19937 rng(99);
    struct Case {
        std::string name;
        std::vector<Point2> points;
        int width, height;
    };
    std::vector<Case> cases;
    for (int n : {2, 3, 10, 100, 700})
        cases.push_back(
            {"uniform " + std::to_string(n), randomPoints(rng, n, 0, 640, 0, 480), 640, 480});
    {
        std::vector<Point2> points =
            randomPoints(rng, 200, 300, 320, 200, 215);  // one tight cluster
        for (const Point2& p : randomPoints(rng, 8, 0, 640, 0, 480))
            points.push_back(p);  // scattered loners
        cases.push_back({"cluster and loners", points, 640, 480});
    }
    {
        std::vector<Point2> points;
        for (int k = 0; k < 6; ++k)
            for (const Point2& p :
                 randomPoints(rng, 30, 50.0f * k, 50.0f * k + 8, 40.0f * k, 40.0f * k + 8))
                points.push_back(p);
        cases.push_back({"six clusters", points, 400, 300});
    }
    cases.push_back(
        {"points beyond every edge", randomPoints(rng, 300, -60, 700, -50, 530), 640, 480});
    cases.push_back({"narrow image", randomPoints(rng, 50, 0, 1000, 0, 3), 1000, 3});
    cases.push_back({"points far beyond the edges", randomPoints(rng, 100, -700, 1300, -500, 1000), 640, 480});
    cases.push_back({"uniform 3000", randomPoints(rng, 3000, 0, 640, 0, 480), 640, 480});
    {
        std::vector<Point2> points = randomPoints(rng, 60, 0, 200, 0, 100);
        // Copied out first, because vector::insert must not be given a range of the vector it
        // inserts into. Going in at index 10, the copies shift the later originals, so equal
        // positions get different indices.
        const std::vector<Point2> copies(points.begin(), points.begin() + 30);
        points.insert(points.begin() + 10, copies.begin(), copies.end());  // repeated positions
        cases.push_back({"repeated positions", points, 200, 100});
    }
    NeighbourSearch search;  // one for all cases: its buffers are reused
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IndexPair> pairs;
        findNeighbourPairs(c.points, c.width, c.height, pairs);
        const std::vector<IndexPair> expected = referencePairs(c.points, c.width, c.height);
        // The comparison covers the order as well: the pairs must be sorted and free of
        // duplicates.
        EXPECT_EQ(pairs, expected);
        EXPECT_TRUE(std::all_of(pairs.begin(), pairs.end(),
                                [](const IndexPair& p) { return p.first < p.second; }));

        std::vector<float> xy;
        for (const Point2& p : c.points) xy.insert(xy.end(), {p.x, p.y});
        std::vector<IndexPair> again;
        search.pairs(xy, c.width, c.height, again);
        EXPECT_EQ(again, expected);
        // The lists hold both ends of every pair, each ascending.
        NeighbourSearch::Lists lists;
        search.lists(xy, c.width, c.height, lists);
        const size_t n = c.points.size();
        std::vector<std::vector<int32_t>> byPoint(n);
        for (const IndexPair& p : expected) {
            byPoint[p.first].push_back(p.second);
            byPoint[p.second].push_back(p.first);
        }
        // The list of point i runs from start[i] up to but not including start[i + 1], so there is
        // one entry more than there are points.
        ASSERT_EQ(lists.start.size(), n + 1);
        for (size_t i = 0; i < n; ++i) {
            std::sort(byPoint[i].begin(), byPoint[i].end());
            EXPECT_EQ(std::vector<int32_t>(lists.indices.begin() + lists.start[i],
                                           lists.indices.begin() + lists.start[i + 1]),
                      byPoint[i])
                << i;
        }
        EXPECT_EQ(lists.indices.size(), 2 * expected.size());
    }
}

// Digests of the lists as the search gave them before it made them from
// one stream; the same lists under names, and again from a search whose
// buffers hold a larger set.
TEST(NeighbourPairs, ListsGiveTheRecordedDigests) {
    const std::pair<const char*, uint64_t> recorded[] = {
        {"uniform 5000", 11826593541690079182ULL},
        {"beyond the edges 4000", 2990803863305466714ULL},
        {"lattice 5000", 9756039644069299155ULL},
        {"border, boundaries, repeats", 14162805923558735955ULL},
        {"clusters and loners", 14077168548762023428ULL},
        {"narrow 1000", 16714610543064818184ULL},
        {"few 7", 10439938855167728523ULL},
    };
    const std::vector<PointSet> sets = recordedSets();
    // Guards the indexing of recorded below, which relies on both tables having the same order.
    ASSERT_EQ(sets.size(), std::size(recorded));
    NeighbourSearch search;
    // The second round starts right after the set of 7 points, so the buffers go from the smallest
    // set back to a large one.
    for (int round = 0; round < 2; ++round) {
        for (size_t k = 0; k < sets.size(); ++k) {
            const PointSet& set = sets[k];
            SCOPED_TRACE(set.name);
            ASSERT_EQ(set.name, recorded[k].first);
            NeighbourSearch::Lists lists;
            search.lists(set.xy, set.width, set.height, lists);
            EXPECT_EQ(listDigest(lists), recorded[k].second);
            // Names 3 j + 1 for j.
            std::vector<int32_t> names(set.xy.size() / 2);
            // The names rise with j, so a named list keeps the order of the plain one; index 4
            // becomes 13.
            for (size_t j = 0; j < names.size(); ++j) names[j] = static_cast<int32_t>(3 * j + 1);
            NeighbourSearch::Lists named;
            search.lists(set.xy, set.width, set.height, named, names.data());
            EXPECT_EQ(named.start, lists.start);
            // Overwrites the plain lists, so it has to come after their digest and start have been
            // compared.
            for (int32_t& j : lists.indices) j = names[j];
            EXPECT_EQ(named.indices, lists.indices);
        }
    }
}

TEST(NeighbourPairs, ThreeFloatPointsGiveTheSamePairsAsTwoFloatPoints) {
    std::mt19937 rng(5);
    const std::vector<Point2> flat = randomPoints(rng, 150, 0, 320, 0, 240);
    std::vector<Point3> lifted;
    // The third coordinate must have no effect on the pairs.
    for (const Point2& p : flat) lifted.push_back({p.x, p.y, 7.0f});
    std::vector<IndexPair> a, b;
    findNeighbourPairs(flat, 320, 240, a);
    findNeighbourPairs(lifted, 320, 240, b);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.empty());
}

TEST(NeighbourPairs, SmallAndDegenerateInputs) {
    // Filled beforehand, so that an emptied result can be told from one left untouched.
    std::vector<IndexPair> pairs{{4, 5}};
    findNeighbourPairs(std::vector<Point2>{}, 640, 480, pairs);
    EXPECT_TRUE(pairs.empty());
    findNeighbourPairs(std::vector<Point2>{{10, 10}}, 640, 480, pairs);
    EXPECT_TRUE(pairs.empty());
    const std::vector<Point2> two{{100, 100}, {101, 100}};
    for (auto [w, h] :
         {std::pair{0, 480}, std::pair{640, 0}, std::pair{-5, 480}, std::pair{640, -1}}) {
        pairs = {{0, 1}};
        findNeighbourPairs(two, w, h, pairs);
        EXPECT_TRUE(pairs.empty()) << w << " x " << h;
    }
    findNeighbourPairs(two, 640, 480, pairs);
    // For two points the cell side is about 480, so they are near each other. Both find the pair,
    // which must still be listed once.
    EXPECT_EQ(pairs, (std::vector<IndexPair>{{0, 1}}));
    findNeighbourPairs(two, 640, 480, pairs);  // replaced, not extended
    EXPECT_EQ(pairs, (std::vector<IndexPair>{{0, 1}}));
    const std::vector<Point2> broken{{NAN, 5}, {1e30f, 1e30f}, {-1e30f, 3}, {100, 100}};
    // Asks just that such coordinates raise no exception; the pairs are not checked.
    EXPECT_NO_THROW(findNeighbourPairs(broken, 640, 480, pairs));

    NeighbourSearch search;
    NeighbourSearch::Lists lists{{7, 8}, {1}};
    // Without points even start is empty, while two points without a grid, next, give n + 1 = 3
    // zeros.
    search.lists({}, 640, 480, lists);
    EXPECT_TRUE(lists.start.empty() && lists.indices.empty());
    search.lists({100, 100, 101, 100}, 0, 480, lists);
    EXPECT_EQ(lists.start, (std::vector<int32_t>{0, 0, 0})) << "two points, no grid";
    EXPECT_TRUE(lists.indices.empty());
    search.lists({100, 100, 101, 100}, 640, 480, lists);
    // Point 0 owns entry 0, which names point 1, and point 1 owns entry 1, which names point 0.
    EXPECT_EQ(lists.start, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(lists.indices, (std::vector<int32_t>{1, 0}));
}

TEST(NeighbourPairs, PointRightOfTheGridIsNotStoredInTheNextRow) {
    // 150 points on 100 x 100: cells of side 10, a 10 x 10 grid.
    std::vector<Point2> points(148, Point2{85, 85});
    // These points lie between 80 and 86 in both directions, in cell (8, 8), far from the two
    // points under test.
    for (int k = 0; k < 148; ++k) points[k] = {80.0f + (k % 12) * 0.5f, 80.0f + (k / 12) * 0.5f};
    points.push_back({105, 5});  // column 10, row 0: outside the grid
    points.push_back({25, 15});  // column 2, row 1: isolated, widens to column 0 of row 1
    std::vector<IndexPair> pairs;
    findNeighbourPairs(points, 100, 100, pairs);
    // In a grid numbered row by row, column 10 of row 0 has the same number as column 0 of row 1:
    // 0 * 10 + 10 = 1 * 10 + 0. Point 149 reaches that cell in ring 2, so without a check on the
    // column the two would be paired.
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), IndexPair{148, 149}), 0);
    EXPECT_EQ(pairs, referencePairs(points, 100, 100));
}

TEST(NeighbourPairs, IsolatedPointPairsWithTheRingAtAnyDistance) {
    // 150 points on 200 x 200: cells of side 20, a 10 x 10 grid. Point 0 sits in cell (0, 0),
    // point 1 in (3, 3), 92 px off, point 2 in (4, 0), four cells away; the rest in (9, 9).
    std::vector<Point2> points{{5, 5}, {70, 70}, {95, 5}};
    // These points bring n to 150, which sets the side to 20, and they stay at least six cells
    // away from the first three.
    for (int k = 0; k < 147; ++k) points.push_back({195.0f + (k % 3), 195.0f + (k / 3) * 0.1f});
    std::vector<IndexPair> pairs;
    findNeighbourPairs(points, 200, 200, pairs);
    // Point 0 has no near points, so it takes point 1 from ring 3 although 92 px is far more than
    // the side of 20. Point 2 is in ring 4, which is not searched.
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), IndexPair{0, 1}), 1);
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), IndexPair{0, 2}), 0);
    EXPECT_EQ(pairs, referencePairs(points, 200, 200));
}

}  // namespace
