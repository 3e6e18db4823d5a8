#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RobustEstimator.h"
#include "filter_support.h"
#include "hypothesis_gates.h"
#include "output_digest.h"
#include "registration_scene.h"
#include "transform_compose.h"

namespace {

std::vector<float> elements(const Matrix<float>& m) {
    return std::vector<float>(m.data, m.data + m.getSize());
}

bool isIdentity(const Matrix<float>& m) { return elements(m) == elements(identityMatrixF(3)); }

// n points over a 640 x 480 frame from a fixed seed.
std::vector<Point2f> framePoints(int n, uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> x(0, 640), y(0, 480);
    std::vector<Point2f> points;
    for (int k = 0; k < n; ++k) points.push_back(Point2f{x(engine), y(engine)});
    return points;
}

// Correspondences a[k] <-> b[k] with a[k] = map (b[k]) exactly.
struct Correspondences {
    std::vector<Point2f> a, b;
};
Correspondences following(const AffineMap& map, int n, uint32_t seed) {
    Correspondences c;
    c.b = framePoints(n, seed);
    for (const Point2f& p : c.b) c.a.push_back(map.apply(p));
    return c;
}

RobustEstimator estimatorWith(int rdist, uint32_t seed) {
    RobustEstimator e;
    e.RDIST = rdist;
    e.draw = seededDraws(seed);
    return e;
}

void expectMap(const Matrix<float>& m, const AffineMap& map, double tolerance) {
    EXPECT_LT(rmsOverFrame(m, map, 640, 480), tolerance);
}

const AffineMap kShift = mapAbout(5, 1, 1, 320, 240, 12, -7);
const AffineMap kOther = mapAbout(-8, 1.1, 1.1, 320, 240, -25, 30);

TEST(RansacAffine, RecoversAnExactMapOfTheSecondListOntoTheFirst) {
    for (int n : {7, 100, 1000}) {
        SCOPED_TRACE(n);
        const Correspondences c = following(kShift, n, 3);
        RobustEstimator e = estimatorWith(4, 11);
        Matrix<float> m;
        e.ransacAffine(c.a, c.b, m);
        expectMap(m, kShift, 0.1);
    }
}

// With the permutation draws all 0 (so the order stays), the test list is
// the first t correspondences: those follow the first map, the rest the
// second; the map found tells which the samples came from.
TEST(RansacAffine, ScoresOnMaxOfAQuarterAnd200Correspondences) {
    struct Case {
        int n;
        int testSize;
    } cases[] = {{100, 100}, {200, 200}, {1000, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Ahead of the test list the first map holds a quarter of the pairs;
        // within it all of them when the test list is a quarter.
        const int firstMapCount = c.testSize < c.n ? c.testSize : c.n / 4;
        const Correspondences first = following(kShift, firstMapCount, 5);
        const Correspondences second = following(kOther, c.n - firstMapCount, 6);
        Correspondences all = first;
        all.a.insert(all.a.end(), second.a.begin(), second.a.end());
        all.b.insert(all.b.end(), second.b.begin(), second.b.end());

        RobustEstimator e;
        e.RDIST = 4;
        auto calls = std::make_shared<int>(0);
        DrawSource seeded = seededDraws(21);
        const int permutationDraws = 2 * c.n;
        e.draw = [calls, seeded, permutationDraws]() mutable {
            return (*calls)++ < permutationDraws ? 0 : seeded();
        };
        Matrix<float> m;
        e.ransacAffine(all.a, all.b, m);
        EXPECT_EQ(*calls, 2 * c.n + 6 * 4096);
        expectMap(m, c.testSize < c.n ? kShift : kOther, 0.1);
    }
}

TEST(RansacAffine, GivesTheIdentityWithoutPairsOrWithoutInlierRadius) {
    auto calls = std::make_shared<int>(0);
    RobustEstimator e;
    e.RDIST = 4;
    e.draw = [calls] { return ++*calls; };
    Matrix<float> m(2, 2);
    e.ransacAffine({}, {}, m);
    EXPECT_TRUE(isIdentity(m));
    EXPECT_EQ(*calls, 0);

    const Correspondences c = following(kShift, 50, 8);
    RobustEstimator zero = estimatorWith(0, 4);
    zero.ransacAffine(c.a, c.b, m);
    EXPECT_TRUE(isIdentity(m));
}

TEST(RansacAffine, RefusesListsOfDifferentLength) {
    RobustEstimator e = estimatorWith(4, 1);
    Matrix<float> m;
    try {
        e.ransacAffine({{1, 2}, {3, 4}}, {{1, 2}}, m);
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "a.size()!=b.size()");
    }
}

Matrix<float> hypothesis(float h00, float h01, float h10, float h11) {
    Matrix<float> h = identityMatrixF(3);
    h.data[0] = h00;
    h.data[1] = h01;
    h.data[3] = h10;
    h.data[4] = h11;
    return h;
}

TEST(HypothesisGates, RotationBelow30DegreesAndAreaScaleStrictlyInsideBounds) {
    const float below = std::nextafter(1.8f, 0.0f), above = std::nextafter(1.8f, 2.0f);
    const float lowBound = static_cast<float>(1.0 / 1.8);  // rounds above 1 / 1.8
    auto rotation = [](double degrees) {
        const float s = static_cast<float>(std::sin(degrees * M_PI / 180));
        const float c = static_cast<float>(std::cos(degrees * M_PI / 180));
        return hypothesis(c, -s, s, c);
    };
    struct Case {
        const char* name;
        Matrix<float> h;
        bool passes;
    } cases[] = {
        {"identity", identityMatrixF(3), true},
        {"rotation 29.9", rotation(29.9), true},
        {"rotation -29.9", rotation(-29.9), true},
        {"rotation 30.1", rotation(30.1), false},
        {"rotation -30.1", rotation(-30.1), false},
        {"scale 1.8 as a float (below 1.8)", hypothesis(1.8f, 0, 0, 1), true},
        {"scale just above 1.8", hypothesis(above, 0, 0, 1), false},
        {"scale just below 1.8", hypothesis(below, 0, 0, 1), true},
        {"scale 1/1.8 as a float (above 1/1.8)", hypothesis(lowBound, 0, 0, 1), true},
        {"scale just below 1/1.8", hypothesis(std::nextafter(lowBound, 0.0f), 0, 0, 1), false},
        {"mirror", hypothesis(-1, 0, 0, 1), false},
        {"zero matrix (angle 0/0)", hypothesis(0, 0, 0, 0), false},
        {"quarter turn (angle of x/0)", hypothesis(0, -1, 1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passesHypothesisGates(c.h), c.passes);
    }
}

// The gates side by side on both builds: h in lane (k mod 8) among lanes of
// one rotation of a quarter turn each (which no gate passes).
void expectLanesAsTheGates(const float* h, int k) {
    const int lane = k % kGateLanes;
    float lanes[9][kGateLanes];
    for (int i = 0; i < 9; ++i)
        for (int other = 0; other < kGateLanes; ++other)
            lanes[i][other] = other == lane ? h[i] : (i == 1 ? -1.0f : i == 3 ? 1.0f : 0.0f);
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        ASSERT_EQ(lanesPassingHypothesisGates(lanes), passesHypothesisGates(h) ? 1u << lane : 0u)
            << "hypothesis " << k << (avx2 ? " AVX2" : " baseline");
    }
}

// The gates as first written (the arc tangent of every hypothesis), against
// hypotheses of random rotations and scales, most near the 30-degree bound,
// and ones whose tangent is not a number or infinite; the same side by side.
TEST(HypothesisGates, EqualTheArcTangentFormOnRandomHypotheses) {
    auto plain = [](const float* e) {
        const float angle = std::atan((e[3] - e[1]) / (e[4] + e[0]));
        if (!(std::fabs(double(angle)) < 0.5235987755982988)) return false;
        const float scale = e[0] * e[4] - e[3] * e[1];
        return double(scale) > 0.5555555555555556 && double(scale) < 1.8;
    };
    std::mt19937 rng(46);
    std::uniform_real_distribution<double> anyAngle(-1.6, 1.6), nearBound(0.50, 0.55),
        scale(0.5, 1.9), skew(-0.05, 0.05);
    int passed = 0, count = 0;
    for (int k = 0; k < 200000; ++k) {
        const double a = k % 4 == 0 ? anyAngle(rng) : (k % 2 ? 1 : -1) * nearBound(rng);
        const double s = scale(rng);
        const float e[9] = {float(s * std::cos(a) + skew(rng)),
                            float(-s * std::sin(a)),
                            3.0f,
                            float(s * std::sin(a)),
                            float(s * std::cos(a) + skew(rng)),
                            -2.0f,
                            0.0f,
                            0.0f,
                            1.0f};
        ASSERT_EQ(passesHypothesisGates(e), plain(e)) << "hypothesis " << k;
        passed += plain(e);
        ++count;
        expectLanesAsTheGates(e, k);
    }
    EXPECT_GT(passed, count / 10);
    EXPECT_LT(passed, count - count / 10);
    const float nan = std::nanf(""), inf = INFINITY;
    const float odd[][9] = {{nan, 0, 0, 0, 1, 0, 0, 0, 1},
                            {0, -1, 0, inf, 0, 0, 0, 0, 1},
                            {0, 0, 0, 1, 0, 0, 0, 0, 1},
                            {1, 0, 0, nan, 1, 0, 0, 0, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(passesHypothesisGates(odd[k]), plain(odd[k]));
        expectLanesAsTheGates(odd[k], static_cast<int>(k));
    }
}

// Correspondences of a uniform scale (which the mirror points of the
// samples follow exactly) that no hypothesis passes, three of whose a
// points lie within the inlier radius of the origin: the result is the
// identity, not a fit of those three.
TEST(RansacAffine, GivesTheIdentityWhenNoHypothesisPasses) {
    struct Case {
        const char* name;
        AffineMap map;
    } cases[] = {
        {"area scale 3", mapAbout(0, std::sqrt(3.0), std::sqrt(3.0), 0, 0, 0, 0)},
        {"area scale 0.3", mapAbout(0, std::sqrt(0.3), std::sqrt(0.3), 0, 0, 40, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Correspondences data = following(c.map, 200, 9);
        const AffineMap back = c.map.inverse();
        for (Point2f a : {Point2f{1, 1}, Point2f{2, 0.5f}, Point2f{0.5f, 2}}) {
            data.a.push_back(a);
            data.b.push_back(back.apply(a));
        }
        RobustEstimator e = estimatorWith(4, 12);
        Matrix<float> m;
        e.ransacAffine(data.a, data.b, m);
        EXPECT_TRUE(isIdentity(m));
    }
}

TEST(RansacAffine, RefitsOnAllInliersAndIgnoresOutliers) {
    Correspondences c = following(kShift, 300, 14);
    const std::vector<Point2f> noise = framePoints(100, 15);
    c.a.insert(c.a.end(), noise.begin(), noise.end());
    const std::vector<Point2f> more = framePoints(100, 16);
    c.b.insert(c.b.end(), more.begin(), more.end());
    RobustEstimator e = estimatorWith(3, 17);
    Matrix<float> m;
    e.ransacAffine(c.a, c.b, m);
    expectMap(m, kShift, 0.1);
}

// The C library's draws, taken in one pass, give what rand() called one by
// one gives, and leave its sequence at the same place.
TEST(RansacAffine, TheCLibrarysDrawsMatchRandCalledOneByOne) {
    Correspondences c = following(kOther, 150, 18);
    const std::vector<Point2f> noise = framePoints(50, 19);
    c.a.insert(c.a.end(), noise.begin(), noise.end());
    c.b.insert(c.b.end(), noise.rbegin(), noise.rend());
    for (unsigned seed : {1u, 31u}) {
        SCOPED_TRACE(seed);
        std::vector<float> results[2];
        int next[2];
        for (int way = 0; way < 2; ++way) {
            RobustEstimator e;
            e.RDIST = 2;
            if (way == 1) e.draw = [] { return std::rand(); };
            std::srand(seed);
            Matrix<float> m;
            e.ransacAffine(c.a, c.b, m);
            results[way] = elements(m);
            next[way] = std::rand();
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(next[0], next[1]);
    }
}

// Correspondence sets of every kind the search meets or must survive:
// lengths around the sample size and the test-list bound, outlier shares
// from none to most, noise about the inlier radii, ties (points on an
// integer grid under an exact shift, repeated pairs), all pairs equal (every
// fit degenerate), coordinates that are infinite or not a number, and
// inlier radii from 0 to one whose square is no float.
std::vector<Correspondences> pinnedSets() {
    std::vector<Correspondences> sets;
    std::mt19937 engine(4601);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n : {1, 2, 5, 6, 7, 12, 50, 100, 199, 200, 201, 260, 900})
        for (double outliers : {0.0, 0.02, 0.3, 0.8}) {
            Correspondences c = following(outliers < 0.1 ? kShift : kOther, n, engine());
            for (int k = 0; k < n; ++k)
                if (unit(engine) < outliers) c.a[k] = Point2f{640 * unit(engine), 480 * unit(engine)};
            sets.push_back(c);
        }
    for (int n : {30, 100, 250})  // noise about the radii: many pairs near the inlier bound
        for (float noise : {0.5f, 2.0f, 4.0f}) {
            Correspondences c = following(kShift, n, engine());
            for (Point2f& p : c.a) {
                p.x += noise * (2.0f * unit(engine) - 1.0f);
                p.y += noise * (2.0f * unit(engine) - 1.0f);
            }
            sets.push_back(c);
        }
    for (int n : {9, 64, 150}) {
        Correspondences grid;  // exact shift by whole pixels: many equal scores
        for (int k = 0; k < n; ++k) {
            const Point2f b{float(k % 7 * 16), float(k / 7 * 16)};
            grid.b.push_back(b);
            grid.a.push_back(Point2f{b.x + 3.0f, b.y - 5.0f});
        }
        sets.push_back(grid);
        Correspondences repeated = grid;  // every pair twice, a quarter moved off
        for (int k = 0; k < n; ++k) {
            repeated.a.push_back(k % 4 ? grid.a[k] : Point2f{grid.a[k].x + 40.0f, grid.a[k].y});
            repeated.b.push_back(grid.b[k]);
        }
        sets.push_back(repeated);
        sets.push_back(Correspondences{std::vector<Point2f>(n, Point2f{5.0f, 7.0f}),
                                       std::vector<Point2f>(n, Point2f{2.0f, 1.0f})});
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    for (float bad : {inf, -inf, nan})
        for (int n : {8, 120}) {
            Correspondences c = following(kShift, n, engine());
            for (int k = 0; k < n; k += 5) (k % 2 ? c.a[k].x : c.b[k].y) = bad;
            sets.push_back(c);
            Correspondences all = c;  // every pair with a bad coordinate
            for (int k = 0; k < n; ++k) all.b[k].x = bad;
            sets.push_back(all);
        }
    return sets;
}

// The fitted map and the next draw of every set, radius and seed, on both
// builds, pinned from the code before the side-by-side scoring.
TEST(RansacAffine, ResultsAndDrawsArePinned) {
    const std::vector<Correspondences> sets = pinnedSets();
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        OutputDigest digest;
        for (size_t k = 0; k < sets.size(); ++k)
            for (int rdist : {0, 1, 3, 10, 5000}) {
                RobustEstimator e = estimatorWith(rdist, static_cast<uint32_t>(k * 7 + rdist));
                Matrix<float> m;
                e.ransacAffine(sets[k].a, sets[k].b, m);
                digest.add(elements(m));
                digest.addValue(e.draw());
            }
        EXPECT_EQ(digest.value, 13008405478078729815ull) << (avx2 ? "AVX2" : "baseline");
    }
}

}  // namespace
