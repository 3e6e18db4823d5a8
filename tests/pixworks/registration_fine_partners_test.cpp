// The fine matching's partner search, eight candidates at a time, against
// the search a candidate at a time (the code the estimator used before),
// and the rules both follow at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FeatureGrid.h"
#include "fine_partners.h"

namespace {

// 0.0225 is 0.15 squared. The tests set means exactly 0.15 apart, such as 0.1 and 0.25, to land on
// this limit.
constexpr float kLimit = 0.0225f;

// Sets the position and two descriptor entries; the others stay as CornerFeature constructs them,
// so the tests steer the descriptor distance through these two.
CornerFeature featureWith(float x, float y, float mean, float deviation) {
    CornerFeature f;
    f.x = x;
    f.y = y;
    f.descriptor[CornerFeature::kMean] = mean;
    f.descriptor[CornerFeature::kDeviation] = deviation;
    return f;
}

// The lists run in parallel: entry k of queries, queryAt and searchAt belongs to one query, and
// entry k of candidates and candidateAt to one candidate, so each group must grow together.
struct Search {
    std::vector<CornerFeature> queries, candidates;
    std::vector<Point2f> queryAt, searchAt, candidateAt;
};

// The grid is built from candidateAt, so an index into it is also an index into candidates. The
// result has one entry per query: its partner's index, or -1 for none.
std::vector<int32_t> partnersOf(const Search& s, int width, int height, int cell, float bound,
                                bool widest) {
    const FeatureGrid grid(s.candidateAt, width, height, cell);
    return cheapestFinePartners(s.queries, s.queryAt, s.searchAt, s.candidates, s.candidateAt, grid,
                                width, height, bound, kLimit, widest);
}

// Random lists on a few shared positions and descriptor values, so that
// costs tie and descriptor distances land on and around the limit; some
// positions outside the frame or not finite, some descriptors NaN.
Search randomSearch(std::mt19937& rng, int queries, int candidates, int width, int height) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_real_distribution<float> x(-5.0f, width + 5.0f), y(-5.0f, height + 5.0f);
    const float means[] = {0.0f, 0.05f, 0.15f, 0.1f, 0.25f, 0.149f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto position = [&]() {
        // Of 100 draws, 3 give a NaN x, 27 one of eight shared points (x 0, 8 to 56, y 16), and
        // the other 70 a point up to 5 pixels outside the frame. The shared points make distances
        // repeat, and so costs tie.
        const int p = pick(rng);
        if (p < 3) return Point2f{nan, 10.0f};
        if (p < 30) return Point2f{static_cast<float>(pick(rng) % 8 * 8), 16.0f};
        return Point2f{x(rng), y(rng)};
    };
    auto feature = [&]() {
        const Point2f at = position();
        // Means 0 and 0.15 lie one limit apart, while 0 and 0.149 stay just under it. Deviations
        // come from the first three values only.
        CornerFeature f = featureWith(at.x, at.y, means[pick(rng) % 6], means[pick(rng) % 3]);
        // A comparison with NaN is false, so a path that refuses what is above the limit and one
        // that takes what is below it would disagree on these features.
        if (pick(rng) < 2) f.descriptor[7] = nan;
        return f;
    };
    Search s;
    for (int k = 0; k < queries; ++k) {
        s.queries.push_back(feature());
        s.queryAt.push_back(position());
        // Half the queries search around their own position and the rest around another, so a path
        // that confuses the two lists gives a different answer.
        s.searchAt.push_back(pick(rng) < 50 ? s.queryAt.back() : position());
    }
    for (int k = 0; k < candidates; ++k) {
        s.candidates.push_back(feature());
        s.candidateAt.push_back(
            pick(rng) < 10 ? position() : Point2f{s.candidates.back().x, s.candidates.back().y});
    }
    return s;
}

TEST(FinePartners, EightAtATimeFindTheSamePartners) {
    // Cells of 7 pixels do not divide 100 by 30 evenly, and one 64-pixel cell covers the whole 40
    // by 40 frame. The bounds 1 and 0.3 make the cost refuse candidates that 100 would let
    // through.
    struct Size {
        int width, height, cell;
        float bound;
    } sizes[] = {
        {320, 240, 40, 100.0f}, {64, 48, 16, 1.0f}, {100, 30, 7, 0.3f}, {40, 40, 64, 100.0f}};
    std::mt19937 rng(46);
    // Two paths that refuse everything would also agree, so the partners are counted: of 365
    // queries a round, times 20 rounds and 4 sizes, 29200 in all, more than 1000 must find one.
    int found = 0;
    for (const Size& size : sizes)
        for (const int count : {0, 1, 7, 8, 9, 40, 300}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                         std::to_string(count) + " features");
            for (int round = 0; round < 20; ++round) {
                // There are 0, 1 or 2 more candidates than queries, so count 7 also meets 8 and 9
                // candidates, and count 0 meets candidates without a query.
                const Search s =
                    randomSearch(rng, count, count + round % 3, size.width, size.height);
                const std::vector<int32_t> wide =
                    partnersOf(s, size.width, size.height, size.cell, size.bound, true);
                ASSERT_EQ(wide,
                          partnersOf(s, size.width, size.height, size.cell, size.bound, false));
                for (int32_t p : wide) found += p >= 0;
            }
        }
    EXPECT_GT(found, 1000);
}

// One query at (20, 20), mean 0.1, among candidates: which one each rule
// picks, with the bound 2.5 unless a case sets its own.
TEST(FinePartners, CostsLimitsAndTiesOnBothPaths) {
    const CornerFeature query = featureWith(20, 20, 0.1f, 0);
    const CornerFeature same = featureWith(20, 20, 0.2f, 0);
    const float atBound = 10.0f * descriptorDistance(query, same);  // its cost at distance 0
    // Guards the two limit cases below: they mean something only if, in float arithmetic, 0.25
    // reaches the limit and 0.2499 stays under it.
    ASSERT_GE(descriptorDistance(query, featureWith(0, 0, 0.25f, 0)), kLimit);
    ASSERT_LT(descriptorDistance(query, featureWith(0, 0, 0.2499f, 0)), kLimit);
    struct Case {
        const char* name;
        std::vector<CornerFeature> candidates;
        int32_t expected;
        float bound;
    };
    // With nine candidates, the first eight have mean 0.9, too far from 0.1, which leaves index 8,
    // just past a full group of eight. In 32-pixel cells the query is in column 0, x 52 in column
    // 1 and x 85 in column 2. nextafter steps towards 1, which is upwards because atBound is below
    // ten times the limit, 0.225.
    const Case cases[] = {
        {"the lower cost wins",
         {featureWith(24, 20, 0.2f, 0), featureWith(23, 20, 0.2f, 0)},
         1,
         2.5f},
        {"the first of equal costs wins",
         {featureWith(23, 20, 0.2f, 0), featureWith(20, 23, 0.2f, 0), featureWith(17, 20, 0.2f, 0)},
         0,
         2.5f},
        {"a descriptor distance at or above the limit is refused",
         {featureWith(20, 20, 0.25f, 0), featureWith(30, 20, 0.2f, 0)},
         1,
         2.5f},
        {"a descriptor distance just below the limit is taken",
         {featureWith(20, 20, 0.2499f, 0)},
         0,
         2.5f},
        {"nine candidates: the last vector's lane",
         {featureWith(21, 20, 0.9f, 0), featureWith(21, 21, 0.9f, 0), featureWith(21, 22, 0.9f, 0),
          featureWith(22, 20, 0.9f, 0), featureWith(22, 21, 0.9f, 0), featureWith(22, 22, 0.9f, 0),
          featureWith(23, 20, 0.9f, 0), featureWith(23, 21, 0.9f, 0), featureWith(24, 24, 0.2f, 0)},
         8,
         2.5f},
        {"a cost at the bound is refused", {same}, -1, atBound},
        {"a cost just below the bound is taken", {same}, 0, std::nextafter(atBound, 1.0f)},
        {"a neighbouring cell's candidate", {featureWith(52, 20, 0.2f, 0)}, 0, 2.5f},
        {"two cells away is out of reach", {featureWith(85, 20, 0.2f, 0)}, -1, 2.5f},
    };
    for (const bool widest : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (widest ? " eights" : " one by one"));
            Search s;
            s.queries = {query};
            // Both positions coincide, so no case depends on which of them a distance is measured
            // from.
            s.queryAt = s.searchAt = {Point2f{20, 20}};
            s.candidates = c.candidates;
            for (const CornerFeature& f : c.candidates) s.candidateAt.push_back(Point2f{f.x, f.y});
            EXPECT_EQ(partnersOf(s, 320, 240, 32, c.bound, widest),
                      std::vector<int32_t>{c.expected});
        }
}

}  // namespace
