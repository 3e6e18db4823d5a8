/*
 * Exercises the robust estimator from feature lists to the map b2a and the matches. Scenes with a
 * known map check accuracy, while small hand-built lists pin the rules of the two stages: the
 * coarse one chooses descriptor pairs and hands them to the consensus search, and the fine one
 * pairs features mutually under the resulting map. A callback on the search's input makes the
 * coarse choice visible. The draws come from a seeded source held by the estimator, so results
 * repeat, and a later call on the same estimator continues the sequence. The closing tests hold
 * the variant that yields only the map against the full estimate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "RobustEstimator.h"
#include "affine_fit_2d.h"
#include "filter_support.h"
#include "output_digest.h"
#include "registration_scene.h"
#include "transform_compose.h"

namespace {

std::vector<float> elements(const Matrix<float>& m) {
    return std::vector<float>(m.data, m.data + m.getSize());
}

void expectNearIdentity(const Matrix<float>& m, float tolerance) {
    const Matrix<float> unit = identityMatrixF(3);
    // A failed ASSERT leaves only this helper, not the calling test. Here it keeps the loop from
    // reading past a matrix of another size.
    ASSERT_EQ(m.getSize(), 9);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.data[k], unit.data[k], tolerance) << "element " << k;
}

// The seed has a fixed default, so a test that names none still gets the same draws on each run.
// Two estimators built with equal arguments start with equal sequences.
RobustEstimator estimatorFor(int width, int height, int rdist, int cellSize, uint32_t seed = 7) {
    RobustEstimator e;
    e.width = width;
    e.height = height;
    e.RDIST = rdist;
    e.cellSize = cellSize;
    e.draw = seededDraws(seed);
    return e;
}

// The invariants of a result: one entry per feature of a, valid and
// distinct indices of b, and points0, points1 and matchCount that agree.
void expectConsistent(const RobustEstimator& e, const std::vector<CornerFeature>& a,
                      const std::vector<CornerFeature>& b) {
    ASSERT_EQ(e.matches.size(), a.size());
    std::set<int> used;
    // k counts the matched features seen so far. The point lists hold no gaps for unmatched
    // features, so entry k belongs to the k-th matched feature in the order of a: with matches
    // {-1, 4, 2}, points0[0] is a[1] and points1[0] is b[4].
    size_t k = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int j = e.matches[i];
        if (j < 0) {
            EXPECT_EQ(j, -1);
            continue;
        }
        ASSERT_LT(j, static_cast<int>(b.size()));
        EXPECT_TRUE(used.insert(j).second) << "b index " << j << " matched twice";
        ASSERT_LT(k, e.points0.size());
        ASSERT_LT(k, e.points1.size());
        EXPECT_EQ(e.points0[k].x, a[i].x);
        EXPECT_EQ(e.points0[k].y, a[i].y);
        EXPECT_EQ(e.points1[k].x, b[j].x);
        EXPECT_EQ(e.points1[k].y, b[j].y);
        ++k;
    }
    EXPECT_EQ(e.matchCount, static_cast<int>(k));
    EXPECT_EQ(e.points0.size(), k);
    EXPECT_EQ(e.points1.size(), k);
}

// count features on a lattice strictly inside a 640 x 480 frame, with
// descriptors far apart (one float per feature differs by 0.3 steps).
std::vector<CornerFeature> latticeFeatures(int count) {
    std::vector<CornerFeature> features;
    for (int k = 0; k < count; ++k) {
        // Sixteen columns reach x = 575.5, and row 11 lies at y = 466.5. A count above 192 would
        // start row 12 at 507.5, below the 480 frame, so callers must stay within that.
        CornerFeature f = featureAt(20.5f + 37.0f * (k % 16), 15.5f + 41.0f * (k / 16));
        // The float that is set cycles through 12 places and its value grows by 0.3 on each round:
        // feature 1 has 0.3 in place 1, feature 13 has 0.6 there. Two features therefore never
        // share both place and value.
        f.descriptor[k % 12] = 0.3f * (1 + k / 12);
        features.push_back(f);
    }
    return features;
}

struct SceneCase {
    uint32_t seed;
    int count;

    std::string name() const {
        return "seed " + std::to_string(seed) + ", " + std::to_string(count) + " features";
    }
    FeatureScene scene() const {
        SceneSettings settings;
        settings.seed = seed;
        settings.count = count;
        return makeScene(settings);
    }
};

TEST(RobustEstimate, RecoversTheMapAndThePartnersOfSeededScenes) {
    const SceneCase cases[] = {{1, 50}, {2, 200}, {3, 1000}, {4, 500}, {5, 120}, {6, 80}};
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name());
        const FeatureScene scene = c.scene();
        RobustEstimator e = estimatorFor(640, 480, 640 / 128, 640 / 128, c.seed);
        e.estimate(scene.a, scene.b);

        // The scene's map leads from a to b while b2a leads back, so it is the inverse that must
        // agree, to within half a pixel over the frame.
        EXPECT_LT(rmsOverFrame(e.b2a, scene.aToB.inverse(), 640, 480), 0.5);
        expectConsistent(e, scene.a, scene.b);
        int partnered = 0, found = 0;
        for (size_t i = 0; i < scene.a.size(); ++i) {
            if (scene.partnerOfA[i] < 0) {
                EXPECT_EQ(e.matches[i], -1) << "feature " << i << " has no partner";
                continue;
            }
            ++partnered;
            // A partnered feature may stay unmatched, but a wrong index fails at once. The share
            // found is judged separately, at 95 percent or more, so missing matches are tolerated
            // and false ones are not.
            if (e.matches[i] == scene.partnerOfA[i])
                ++found;
            else
                EXPECT_EQ(e.matches[i], -1) << "feature " << i << " matched wrongly";
        }
        EXPECT_GE(found, 0.95 * partnered) << found << " of " << partnered;
    }
}

// One rotation with a shift: fitAffine2D maps its first list onto its
// second, ransacAffine and b2a map the second list onto the first.
TEST(RegistrationDirections, OneRotationWithShiftPinsAllThree) {
    const AffineMap aToB = mapAbout(6, 1, 1, 320, 240, 15, -9);
    SceneSettings settings;
    settings.seed = 31;
    settings.noise = 0.0;
    settings.unpartnered = 0.0;
    FeatureScene scene = makeScene(settings);
    std::vector<Point2f> pa, pb;
    for (size_t i = 0; i < scene.a.size(); ++i) {
        const int j = scene.partnerOfA[i];
        if (j < 0) continue;
        // With noise and unpartnered features switched off, b is also moved to the exact image of
        // a under this test's own map. The scene's own map plays no part in the expected results;
        // only its partner indices are used.
        const Point2f q = aToB.apply(positionOf(scene.a[i]));
        scene.b[j].x = q.x;
        scene.b[j].y = q.y;
        pa.push_back(positionOf(scene.a[i]));
        pb.push_back(q);
    }

    Matrix<float> fit;
    fitAffine2D(pa, pb, fit);
    EXPECT_LT(rmsOverFrame(fit, aToB, 640, 480), 0.05);

    RobustEstimator e = estimatorFor(640, 480, 5, 5);
    Matrix<float> consensus;
    // The lists go in the same order as for fitAffine2D, yet the expected map is the inverse.
    // Swapping the arguments of either call, or changing the direction of either result, would
    // fail against the rotation and shift.
    e.ransacAffine(pa, pb, consensus);
    EXPECT_LT(rmsOverFrame(consensus, aToB.inverse(), 640, 480), 0.05);

    e.estimate(scene.a, scene.b);
    EXPECT_LT(rmsOverFrame(e.b2a, aToB.inverse(), 640, 480), 0.05);
}

TEST(RobustEstimate, IdenticalListsMatchThemselvesUnderTheIdentity) {
    for (int count : {2, 30, 150}) {
        SCOPED_TRACE(count);
        const std::vector<CornerFeature> a = latticeFeatures(count);
        RobustEstimator e = estimatorFor(640, 480, 1, 1);
        e.estimate(a, a);
        expectNearIdentity(e.b2a, 1e-3f);
        expectConsistent(e, a, a);
        for (int i = 0; i < count; ++i) EXPECT_EQ(e.matches[i], i);
        EXPECT_EQ(e.matchCount, count);
    }
}

TEST(RobustEstimate, FeaturesOnTheFrameEdgeAreNeverMatched) {
    std::vector<CornerFeature> a = latticeFeatures(40);
    // The points cover the left, top, right and bottom edges and one corner. Coordinates equal to
    // 640 or 480 count as outside, just as 0 does. The list is matched against itself, so the
    // other 35 features must each find their own index.
    const Point2f edges[] = {{0, 100.5f}, {200.5f, 0}, {640, 50.5f}, {30.5f, 480}, {0, 0}};
    for (int k = 0; k < 5; ++k) {
        a[k].x = edges[k].x;
        a[k].y = edges[k].y;
    }
    RobustEstimator e = estimatorFor(640, 480, 4, 4);
    e.estimate(a, a);
    expectConsistent(e, a, a);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(e.matches[k], k < 5 ? -1 : k) << k;
}

// Positions outside the grid area or not finite stay out of the grids:
// they are never matched, and the other features still are.
TEST(RobustEstimate, PositionsOutsideTheFrameOrNotFiniteAreLeftOut) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<CornerFeature> a = latticeFeatures(40);
    // The values include NaN in either coordinate, infinities, points just outside such as -0.5
    // and 641.5, and magnitudes like 1e30 that no int can hold. Converting such a value to an int
    // is undefined in C++, so a position must be tested before it becomes a cell index.
    const Point2f odd[] = {{std::nanf(""), 100}, {100, std::nanf("")}, {inf, 10},  {10, -inf},
                           {-0.5f, 100.5f},      {100.5f, -3},         {1e30f, 5}, {-1e30f, -1e30f},
                           {641.5f, 10.5f},      {10.5f, 1e9f}};
    for (int k = 0; k < 10; ++k) {
        a[k].x = odd[k].x;
        a[k].y = odd[k].y;
    }
    RobustEstimator e = estimatorFor(640, 480, 4, 4);
    e.estimate(a, a);
    expectConsistent(e, a, a);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(e.matches[k], k < 10 ? -1 : k) << k;
}

// The consensus search sees every list handed to it.
struct ConsensusLog {
    // One entry is added for each call of the search, and a[n] and b[n] are the two lists of call
    // n, with pairs at equal positions. An empty entry means the search ran without pairs; no
    // entry means it was not reached.
    std::vector<std::vector<Point2f>> a, b;
};
void watch(RobustEstimator& e, ConsensusLog& log) {
    // The callback keeps a reference to log, so log must stay alive for as long as e is used to
    // estimate. The lists are copied because they belong to the caller of the callback.
    e.onConsensusInput = [&log](const std::vector<Point2f>& pa, const std::vector<Point2f>& pb) {
        log.a.push_back(pa);
        log.b.push_back(pb);
    };
}

TEST(RobustEstimate, CoarseStageWithoutEnoughPairsGivesTheIdentity) {
    // Every float differs by at least 0.5: distances of 3 or more, beyond
    // the last threshold 2.88.
    std::vector<CornerFeature> near = latticeFeatures(30), far = near;
    // After the clamp no float of near exceeds 0.1 and each float of far is 0.6. Over 12 floats
    // the squared differences add up to at least 12 * 0.25 = 3.
    for (CornerFeature& f : near)
        for (float& v : f.descriptor) v = std::min(v, 0.1f);
    for (CornerFeature& f : far)
        for (float& v : f.descriptor) v = 0.6f;
    struct Case {
        const char* name;
        std::vector<CornerFeature> a, b;
    } cases[] = {
        {"a empty", {}, latticeFeatures(10)},
        {"descriptors 2.88 apart or more", near, far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        ConsensusLog log;
        watch(e, log);
        // A new matrix that this test does not set to the identity replaces b2a, so the identity
        // checked below has to be written by estimate itself.
        e.b2a = Matrix<float>(3, 3);
        e.estimate(c.a, c.b);
        EXPECT_TRUE(log.a.empty()) << "the consensus search was reached";
        EXPECT_EQ(elements(e.b2a), elements(identityMatrixF(3)));
        EXPECT_EQ(e.matchCount, 0);
        expectConsistent(e, c.a, c.b);
    }
}

TEST(RobustEstimate, SecondListOfLessThanTwoFeaturesReachesTheSearchWithoutPairs) {
    const std::vector<CornerFeature> a = latticeFeatures(5);
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        const std::vector<CornerFeature> b(a.begin(), a.begin() + count);
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        ConsensusLog log;
        watch(e, log);
        e.estimate(a, b);
        ASSERT_EQ(log.a.size(), 1u);
        EXPECT_TRUE(log.a[0].empty());
        EXPECT_EQ(elements(e.b2a), elements(identityMatrixF(3)));
        expectConsistent(e, a, b);
        // The identity still lets the fine stage run: with one feature in b, its twin in a is
        // matched, and with none nothing is. The match count thus equals the size of b although
        // the search had no pairs.
        EXPECT_EQ(e.matchCount, count);
    }
}

TEST(RobustEstimate, ZeroInlierRadiusMatchesNothing) {
    const std::vector<CornerFeature> a = latticeFeatures(30);
    RobustEstimator e = estimatorFor(640, 480, 0, 4);
    // The lists are identical, so it is the radius alone that prevents matches. The result is
    // still complete: an identity map and one entry of -1 for each feature of a.
    e.estimate(a, a);
    EXPECT_EQ(elements(e.b2a), elements(identityMatrixF(3)));
    EXPECT_EQ(e.matchCount, 0);
    expectConsistent(e, a, a);
    for (int j : e.matches) EXPECT_EQ(j, -1);
}

TEST(RobustEstimate, RefusesSettingsBelowOneBeforeWritingAnything) {
    struct Case {
        const char* setting;
        int width, height, cellSize;
    } cases[] = {{"width", 0, 480, 4}, {"height", 640, -3, 4}, {"cellSize", 640, 480, 0}};
    const std::vector<CornerFeature> a = latticeFeatures(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        RobustEstimator e = estimatorFor(c.width, c.height, 4, c.cellSize);
        // Marker values that no estimate on these ten features would produce. Finding them
        // unchanged after the exception shows that the settings are checked before the results are
        // touched.
        e.matches = {42};
        e.matchCount = 9;
        try {
            e.estimate(a, a);
            FAIL() << "no exception";
        } catch (const char* text) {
            // The exception is a plain C string, and it must contain the name of the refused
            // setting, so renaming a setting in the message breaks this test.
            EXPECT_NE(std::string(text).find(c.setting), std::string::npos) << text;
        }
        EXPECT_EQ(e.matches, std::vector<int32_t>{42});
        EXPECT_EQ(e.matchCount, 9);
    }
}

// n <= 132 pairs a_k <-> b_k at distinct descriptor distances below the
// first threshold (pair k at 0.000169 (k + 1)), plus `extra` features of b
// far from every a.
struct PairedLists {
    std::vector<CornerFeature> a, b;
};
PairedLists pairsAtDistances(int n, int extra) {
    PairedLists p;
    // Both lists start as the same lattice, and a is cut to n only at the end, so the extra
    // features remain in b alone. n + extra must stay within the 192 positions the lattice has
    // inside the frame.
    p.a = latticeFeatures(n + extra);
    p.b = p.a;
    // The shift squared is 0.013^2 (k + 1) = 0.000169 (k + 1), so distances grow evenly with k:
    // 0.000169 for pair 0, 0.000676 for pair 3. Sorting pairs by distance therefore gives their
    // index order, which the tests below rely on.
    for (int k = 0; k < n; ++k) p.b[k].descriptor[11] += 0.013f * std::sqrt(float(k + 1));
    p.a.resize(n);
    return p;
}

TEST(RobustEstimate, CoarseStageKeepsFiveSixthsOfThePairsAtMost100) {
    struct Case {
        int pairs, bCount, kept;
    } cases[] = {{7, 7, 5}, {130, 130, 100}, {1, 1, 0}};
    // Five sixths are rounded down: 7 pairs give 35 / 6 = 5, 130 give 108 and are cut to 100, and
    // a single pair gives 0. In that last case the search is still called, with empty lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        const PairedLists p = pairsAtDistances(c.pairs, c.bCount - c.pairs);
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        ConsensusLog log;
        watch(e, log);
        e.estimate(p.a, p.b);
        ASSERT_EQ(log.a.size(), 1u);
        ASSERT_EQ(log.a[0].size(), static_cast<size_t>(c.kept));
        // The closest pairs in descriptor distance, in that order.
        for (int k = 0; k < c.kept; ++k) {
            EXPECT_EQ(log.a[0][k].x, p.a[k].x);
            EXPECT_EQ(log.b[0][k].y, p.b[k].y);
        }
    }
}

TEST(RobustEstimate, PairsKeptInSeveralAttemptsReachTheSearchRepeatedly) {
    // 4 pairs keep 3; 8 features in b need 4, so the second attempt (same
    // 4 pairs) keeps the same 3 again.
    const PairedLists p = pairsAtDistances(4, 4);
    RobustEstimator e = estimatorFor(640, 480, 4, 4);
    ConsensusLog log;
    watch(e, log);
    e.estimate(p.a, p.b);
    ASSERT_EQ(log.a.size(), 1u);
    // The second attempt adds to what the first one kept and does not remove duplicates: 3 pairs
    // fall short of the 4 needed, 3 + 3 = 6 are enough. The repeated pairs come in the same order
    // in the second half.
    ASSERT_EQ(log.a[0].size(), 6u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(log.a[0][k].x, p.a[k].x);
        EXPECT_EQ(log.a[0][k + 3].x, p.a[k].x);
        EXPECT_EQ(log.b[0][k + 3].y, p.b[k].y);
    }
}

// Doubling a threshold that is not positive never passes 4: the search
// gives up after one attempt instead of trying for ever.
TEST(RobustMatchFeatures, ThresholdThatIsNotPositiveEndsWithTheIdentity) {
    const std::vector<CornerFeature> a = latticeFeatures(20);
    // Doubling leaves 0 at 0 and makes -1 ever more negative, and with NaN each ordered comparison
    // is false, so a test against the upper limit alone would never end the loop.
    for (float threshold : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(threshold);
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        ConsensusLog log;
        watch(e, log);
        Matrix<float> T(3, 3);
        e.matchFeatures(a, a, T, Point2f{320, 240}, 224, 160, threshold);
        EXPECT_TRUE(log.a.empty());
        EXPECT_EQ(elements(T), elements(identityMatrixF(3)));
    }
}

TEST(RobustEstimate, CoarseTieGoesToTheLowerIndexOfB) {
    // a0 is equally far from b1 and b2 (0.0625 either way in one float);
    // a1's partner b0 is farther, so only a0's pair is kept. b2 lies in an
    // earlier cell of the position grid than b1.
    std::vector<CornerFeature> a = {featureAt(100, 100, {0.5f}), featureAt(300, 200, {0, 0.5f})};
    std::vector<CornerFeature> b = {featureAt(310, 205, {0, 0.6f}), featureAt(180, 120, {0.5625f}),
                                    featureAt(90, 95, {0.4375f})};
    RobustEstimator e = estimatorFor(640, 480, 4, 4);
    ConsensusLog log;
    watch(e, log);
    e.estimate(a, b);
    ASSERT_EQ(log.b.size(), 1u);
    ASSERT_EQ(log.b[0].size(), 1u);
    // x = 180 identifies b1. Had the order of the position cells decided, b2 with x = 90 would
    // have been handed over.
    EXPECT_EQ(log.b[0][0].x, 180.0f);
}

// Fine stage under the identity (a single feature in a gives the coarse
// stage no pair to keep): equal costs go to the lower column, then the
// lower row, then the lower index.
TEST(RobustEstimate, FineTieGoesToLowerColumnThenRowThenIndex) {
    // For cells 4 px wide counted from 0, x = 54.5 lies in column 13 and 46.5 in column 11, so b2
    // wins despite its higher index; rows work alike. In the last case 51.5 and 49.5 share column
    // 12 and the index decides. The distant b0 only takes up index 0.
    struct Case {
        const char* name;
        Point2f first, second;  // b1, b2, both 4 px from a0
        int winner;
    } cases[] = {
        {"lower column", {54.5f, 50.5f}, {46.5f, 50.5f}, 2},
        {"lower row", {50.5f, 54.5f}, {50.5f, 46.5f}, 2},
        {"lower index", {51.5f, 50.5f}, {49.5f, 50.5f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CornerFeature> a = {featureAt(50.5f, 50.5f, {0.5f})};
        const std::vector<CornerFeature> b = {featureAt(500, 400, {0.9f, 0.9f}),
                                              featureAt(c.first.x, c.first.y, {0.5625f}),
                                              featureAt(c.second.x, c.second.y, {0.4375f})};
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        e.estimate(a, b);
        EXPECT_EQ(elements(e.b2a), elements(identityMatrixF(3)));
        ASSERT_EQ(e.matches.size(), 1u);
        EXPECT_EQ(e.matches[0], c.winner);
    }
}

// a0's forward best is b0, but b0's reverse best is a1.
TEST(RobustEstimate, OnlyMutualBestPairsAreMatched) {
    // Squared descriptor distances: a0 to b0 is 0.063^2 = 0.003969, a1 to b0 is 0.045^2 =
    // 0.002025, a1 to b1 is 0.03^2 = 0.0009. So b0 prefers a1 in both cases. When a1 goes to b1
    // instead, b0 is not offered to a0 in a second round, and a0 stays at -1.
    const std::vector<CornerFeature> a = {featureAt(40.5f, 40.5f, {0, 0}),
                                          featureAt(42.5f, 40.5f, {0.063f, 0.045f})};
    const CornerFeature b0 = featureAt(41.5f, 40.5f, {0.063f, 0});
    const CornerFeature b1 = featureAt(42.5f, 41.5f, {0.063f, 0.075f});
    struct Case {
        const char* name;
        std::vector<CornerFeature> b;
        std::vector<int32_t> matches;
    } cases[] = {
        {"a1 takes b0", {b0}, {-1, 0}},
        {"a1 prefers b1, b0 stays alone", {b0, b1}, {-1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RobustEstimator e = estimatorFor(640, 480, 4, 4);
        e.estimate(a, c.b);
        expectNearIdentity(e.b2a, 1e-6f);
        EXPECT_EQ(e.matches, c.matches);
        expectConsistent(e, a, c.b);
    }
}

TEST(RobustEstimateTwoPass, PrintsAndRestoresTheInlierRadius) {
    const std::vector<CornerFeature> a = latticeFeatures(30);
    RobustEstimator e = estimatorFor(640, 480, 5, 5);
    std::vector<int> radii;
    e.onConsensusInput = [&](const std::vector<Point2f>&, const std::vector<Point2f>&) {
        // The radius is read while the search is being called, which shows the value each pass
        // works with: 5 in the first and 2 in the second. After the call it must be 5 again.
        radii.push_back(e.RDIST);
    };
    e.matches = {3};
    testing::internal::CaptureStdout();
    e.estimateTwoPass(a, a);
    // The capture works on the file descriptor, so text still buffered in std::cout has to be
    // flushed before it is fetched.
    std::cout.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can only match at the start, so this checks how the output begins and
    // leaves whatever follows b2aL open.
    EXPECT_EQ(out.rfind("              5 RDIST\n             30 vertices0.size()\nb2aL\n", 0), 0u)
        << out;
    EXPECT_EQ(radii, (std::vector<int>{5, 2}));
    EXPECT_EQ(e.RDIST, 5);
    // The marker set before the call survives, so the two passes must not write their matches into
    // this estimator's list.
    EXPECT_EQ(e.matches, std::vector<int32_t>{3});
}

// Everything estimate writes and the next draw, for seeded scenes of 0 to
// 3000 features (rotations, scales, unpartnered shares and noise that make
// few or many outliers; several calls with one draw source) and frame sizes,
// on both builds: pinned from the code before the side-by-side scoring.
TEST(RobustEstimate, ResultsAndDrawsArePinned) {
    struct Case {
        uint32_t seed;
        int count;
        double unpartnered, noise, degrees;
        int width, height, rdist;
    } cases[] = {
        {11, 0, 0.2, 0.3, 5, 640, 480, 5},      {12, 4, 0.2, 0.3, 5, 640, 480, 5},
        {13, 60, 0.0, 0.0, 0, 640, 480, 5},     {14, 300, 0.2, 0.3, 9, 640, 480, 5},
        {15, 300, 0.6, 2.5, -9, 640, 480, 3},   {16, 1200, 0.3, 0.3, 3, 1280, 720, 10},
        {17, 3000, 0.3, 0.5, -4, 1280, 960, 10}, {18, 800, 0.9, 1.0, 25, 640, 480, 8},
        {19, 500, 0.1, 0.0, 0, 320, 240, 1},    {20, 700, 0.2, 0.3, 7, 640, 480, 0},
    };
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        // One digest runs over all ten cases of a build, so their order and the order of the add
        // calls are part of the pinned value. Both builds are held to the same number and must
        // therefore agree with each other in all that is added.
        OutputDigest digest;
        for (const Case& c : cases) {
            SceneSettings settings;
            settings.seed = c.seed;
            settings.count = c.count;
            settings.unpartnered = c.unpartnered;
            settings.noise = c.noise;
            settings.minDegrees = settings.maxDegrees = c.degrees;
            settings.width = c.width;
            settings.height = c.height;
            const FeatureScene scene = makeScene(settings);
            // The cell size is one more than the radius, which keeps it valid for the case with
            // radius 0, since estimate refuses a cell size below 1.
            RobustEstimator e = estimatorFor(c.width, c.height, c.rdist, c.rdist + 1, c.seed);
            for (int call = 0; call < 2; ++call) {
                // The second call swaps the lists and carries on with the same draw source, so a
                // change in how many draws the first call takes can alter the second result as
                // well.
                e.estimate(call ? scene.b : scene.a, call ? scene.a : scene.b);
                digest.add(elements(e.b2a));
                digest.add(e.matches);
                digest.add(e.points0);
                digest.add(e.points1);
                digest.addValue(e.matchCount);
            }
            // The next draw depends on how many were taken before it, so a changed number of draws
            // shows here even when the maps and matches are equal.
            digest.addValue(e.draw());
        }
        EXPECT_EQ(digest.value, 9568549903392892333ull) << (avx2 ? "AVX2" : "baseline");
    }
}

}  // namespace

// estimateTransform against estimate on the same lists and the same draw
// source: b2a bit for bit, the same number of draws taken (the next draw of
// each source agrees), the fine results left empty.
TEST(RobustEstimateTransform, SameMapAndDrawsAsEstimateWithoutFineResults) {
    const SceneCase cases[] = {{1, 50}, {2, 200}, {3, 1000}, {7, 3}, {8, 0}, {9, 400}};
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name());
        const FeatureScene scene = c.scene();
        RobustEstimator full = estimatorFor(640, 480, 5, 5, c.seed);
        RobustEstimator coarse = estimatorFor(640, 480, 5, 5, c.seed);
        // Stale results are planted so that the empty lists and the zero count checked below must
        // come from clearing them, not from a fresh estimator.
        coarse.matches = {3};
        coarse.points0 = coarse.points1 = {Point2f{1, 2}};
        coarse.matchCount = 1;
        for (int call = 0; call < 2; ++call) {  // the second call continues the draws
            full.estimate(scene.a, scene.b);
            coarse.estimateTransform(scene.a, scene.b);
            EXPECT_EQ(elements(coarse.b2a), elements(full.b2a));
            EXPECT_TRUE(coarse.matches.empty());
            EXPECT_TRUE(coarse.points0.empty());
            EXPECT_TRUE(coarse.points1.empty());
            EXPECT_EQ(coarse.matchCount, 0);
        }
        EXPECT_EQ(coarse.draw(), full.draw());
    }
}

TEST(RobustEstimateTransform, RefusesTheSettingsEstimateRefuses) {
    const std::pair<int, int> sizes[] = {{0, 480}, {640, -3}};
    const std::vector<CornerFeature> a = latticeFeatures(10);
    // A bad width or height must be refused with either cell size, and cell size 0 even with a
    // good frame. Only 4 together with 640 x 480 may pass, although this variant leaves the fine
    // results empty.
    for (int cellSize : {0, 4}) {
        for (auto [width, height] : sizes) {
            RobustEstimator e = estimatorFor(width, height, 4, cellSize);
            EXPECT_THROW(e.estimateTransform(a, a), const char*);
        }
        RobustEstimator e = estimatorFor(640, 480, 4, cellSize);
        if (cellSize == 0)
            EXPECT_THROW(e.estimateTransform(a, a), const char*);
        else
            EXPECT_NO_THROW(e.estimateTransform(a, a));
    }
}
