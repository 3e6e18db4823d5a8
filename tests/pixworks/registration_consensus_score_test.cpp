// The consensus score's quick decisions against the plain ordered sum, and
// the exact remainder the consensus search reduces its draws with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "consensus_score.h"
#include "exact_remainder.h"
#include "filter_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Pairs {
    std::vector<Point2f> a, b;
};

// count pairs of b on a 320 x 240 level and a = b moved by (3, -2), with
// noise and a share of outliers.
Pairs pairs(size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> x(0.0f, 320.0f), y(0.0f, 240.0f), noise(-0.7f, 0.7f);
    Pairs p;
    for (size_t k = 0; k < count; ++k) {
        const Point2f b{x(rng), y(rng)};
        const bool outlier = rng() % 50 == 0;
        p.b.push_back(b);
        p.a.push_back(outlier ? Point2f{x(rng), y(rng)}
                              : Point2f{b.x + 3.0f + noise(rng), b.y - 2.0f + noise(rng)});
    }
    return p;
}

void expectSameAnswer(const float* h, const Pairs& p, int64_t radius2, float best,
                      const std::string& what) {
    double expectedSum = -1.0;
    const bool expected =
        sequentialScoreBelow(h, p.a.data(), p.b.data(), p.a.size(), radius2, best, expectedSum);
    for (const ScoreSumKernel kernel : {ScoreSumKernel::Plain, ScoreSumKernel::Avx2}) {
        if (kernel == ScoreSumKernel::Avx2 && !__builtin_cpu_supports("avx2")) continue;
        double sum = -1.0;
        const bool got = boundedScoreBelow(h, p.a.data(), p.b.data(), p.a.size(), radius2, best,
                                           sum, kernel);
        ASSERT_EQ(got, expected) << what << (kernel == ScoreSumKernel::Avx2 ? " AVX2" : " plain");
        if (expected) {
            ASSERT_EQ(std::memcmp(&sum, &expectedSum, sizeof sum), 0) << what;
        }
    }
    // Side by side, h in each lane in turn beside shifted copies of it: a
    // lane refused there is refused by the ordered sum, and only the lanes
    // asked for are answered.
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        for (int lane = 0; lane < kScoreLanes; ++lane) {
            float lanes[9][kScoreLanes];
            for (int k = 0; k < 9; ++k)
                for (int other = 0; other < kScoreLanes; ++other)
                    lanes[k][other] = other == lane ? h[k] : h[k] + (k % 3 == 2 ? 0.5f * other : 0.0f);
            const unsigned asked = 0xFFu & ~(1u << ((lane + 3) % kScoreLanes));
            const unsigned open = lanesOpenAfterFirstTerms(lanes, p.a.data(), p.b.data(),
                                                           p.a.size(), radius2, best, asked);
            ASSERT_EQ(open & ~asked, 0u) << what;
            if (expected) {
                ASSERT_TRUE(open >> lane & 1u || !(asked >> lane & 1u))
                    << what << (avx2 ? " AVX2" : " plain") << " lane " << lane;
            }
        }
    }
}

}  // namespace

// Every list length around the vector and check blocks, hypotheses near the
// truth and far from it, caps that hold most terms or few, and bounds of
// best on both sides of the ordered sum, at it and one step from it.
TEST(ConsensusScore, QuickDecisionIsThePlainOrderedSums) {
    std::mt19937 rng(41);
    std::normal_distribution<float> wobble(0.0f, 0.02f);
    for (const size_t count : {0, 1, 3, 7, 8, 9, 31, 32, 33, 64, 200, 319, 1001})
        for (const int64_t radius2 : {int64_t{0}, int64_t{16}, int64_t{25}, int64_t{100},
                                      int64_t{1} << 24, (int64_t{1} << 24) + 1})
            for (int kind = 0; kind < 3; ++kind) {
                const Pairs p = pairs(count, rng);
                float h[9] = {1.0f, 0.0f, 3.0f, 0.0f, 1.0f, -2.0f, 0.0f, 0.0f, 1.0f};
                for (int i = 0; i < 6 && kind > 0; ++i) h[i] += (kind == 1 ? 1.0f : 40.0f) * wobble(rng);
                double exact = 0.0;
                sequentialScoreBelow(h, p.a.data(), p.b.data(), count, radius2, kInf, exact);
                const float s = static_cast<float>(exact);
                const float bests[] = {s,
                                       std::nextafter(s, kInf),
                                       std::nextafter(s, -kInf),
                                       std::nextafter(std::nextafter(s, kInf), kInf),
                                       2.0f * s,
                                       0.5f * s,
                                       0.999f * s,
                                       0.0f,
                                       -1.0f,
                                       1e-30f,
                                       kInf,
                                       kNaN,
                                       static_cast<float>(double(count) * 2.0 * double(radius2))};
                for (const float best : bests)
                    expectSameAnswer(h, p, radius2, best,
                                     "count " + std::to_string(count) + " radius2 " +
                                         std::to_string(radius2) + " kind " +
                                         std::to_string(kind) + " best " + std::to_string(best));
            }
}

// A list whose ordered sum rounds up at every small term and lands exactly
// on best (2^24), while a sum in another order stays below it: powers of
// two from 2^-23 to 2^23, then terms just over half a unit of the last
// place. Both kernels must see that the ordered sum reaches best.
TEST(ConsensusScore, OrderedRoundingOntoBestIsSeen) {
    const float h[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Pairs p;
    auto addTerm = [&](float ex, float ey) {  // residual (ex, ey) at b = (0, 0)
        p.a.push_back(Point2f{ex, ey});
        p.b.push_back(Point2f{0.0f, 0.0f});
    };
    for (int i = 23; i >= -23; --i) {
        const float half = std::ldexp(1.0f, (i - (i & 1)) / 2);  // 2^i = half^2 (+ half^2)
        addTerm(half, (i & 1) != 0 ? half : 0.0f);
    }
    for (int k = 0; k < 64; ++k) addTerm(std::ldexp(1.0f, -15), std::ldexp(1.0f, -25));
    double ordered = 0.0;
    sequentialScoreBelow(h, p.a.data(), p.b.data(), p.a.size(), int64_t{1} << 24,
                         std::numeric_limits<float>::infinity(), ordered);
    ASSERT_EQ(ordered, 16777216.0);
    for (const float best : {16777216.0f, std::nextafter(16777216.0f, 0.0f), 16777218.0f})
        expectSameAnswer(h, p, int64_t{1} << 24, best, "best " + std::to_string(best));
}

// Non-finite hypotheses and points: infinite residuals are capped, NaN ones
// refuse, wherever they fall in the list.
TEST(ConsensusScore, NonFiniteTermsDecideAsThePlainSum) {
    std::mt19937 rng(43);
    for (const size_t count : {5, 16, 40, 333}) {
        const Pairs clean = pairs(count, rng);
        for (const size_t at : {size_t{0}, count / 2, count - 1})
            for (const float bad : {kInf, -kInf, kNaN, 3e38f}) {
                Pairs p = clean;
                p.a[at].x = bad;
                const float h[9] = {1.0f, 0.0f, 3.0f, 0.0f, 1.0f, -2.0f, 0.0f, 0.0f, 1.0f};
                for (const float best : {kInf, 1e6f, 100.0f * count, 2.0f})
                    expectSameAnswer(h, p, 25, best,
                                     "point " + std::to_string(at) + " of " + std::to_string(count) +
                                         " " + std::to_string(bad));
                float hb[9] = {1.0f, 0.0f, 3.0f, 0.0f, 1.0f, -2.0f, 0.0f, 0.0f, 1.0f};
                hb[at % 6] = bad;
                for (const float best : {kInf, 1e6f, 25.0f * count})
                    expectSameAnswer(hb, clean, 25, best,
                                     "hypothesis element " + std::to_string(at % 6) + " " +
                                         std::to_string(bad));
            }
    }
}

// The dispatching form follows the plain sums with AVX2 allowed and not.
TEST(ConsensusScore, EitherBuildAnswersAsThePlainSum) {
    std::mt19937 rng(47);
    const Pairs p = pairs(500, rng);
    const float h[9] = {1.0f, 0.001f, 3.1f, 0.0f, 0.999f, -2.0f, 0.0f, 0.0f, 1.0f};
    double exact = 0.0;
    sequentialScoreBelow(h, p.a.data(), p.b.data(), 500, 25, kInf, exact);
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        for (const float best : {static_cast<float>(exact), std::nextafter(float(exact), kInf), 1e9f}) {
            double want = 0.0, got = 0.0;
            const bool expected = sequentialScoreBelow(h, p.a.data(), p.b.data(), 500, 25, best, want);
            EXPECT_EQ(consensusScoreBelow(h, p.a.data(), p.b.data(), 500, 25, best, got), expected);
            if (expected) {
                EXPECT_EQ(got, want);
            }
        }
    }
}

TEST(ExactRemainder, EqualsTheRemainderForEveryDivisorAndDraw) {
    std::mt19937 rng(53);
    const uint32_t divisors[] = {1, 2, 3, 7, 200, 201, 320, 1280, 65535, 65536, 2147483647u,
                                 2147483648u, 4294967295u};
    for (const uint32_t d : divisors) {
        const ExactRemainder r(d);
        const uint32_t edges[] = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2147483647u, 2147483648u,
                                  4294967295u, 4294967294u};
        for (const uint32_t a : edges) ASSERT_EQ(r.of(a), a % d) << a << " % " << d;
        for (int k = 0; k < 20000; ++k) {
            const uint32_t a = static_cast<uint32_t>(rng());
            ASSERT_EQ(r.of(a), a % d) << a << " % " << d;
        }
    }
    for (int k = 0; k < 20000; ++k) {
        const uint32_t d = static_cast<uint32_t>(rng()) | 1u, a = static_cast<uint32_t>(rng());
        ASSERT_EQ(ExactRemainder(d).of(a), a % d) << a << " % " << d;
    }
}
