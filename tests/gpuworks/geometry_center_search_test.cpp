// The robust camera-centre search, its two variants and the final stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "camera_center_search.h"
#include "camera_ring_scene.h"
#include "center_candidates.h"
#include "geometry_test_support.h"
#include "support/output_digest.h"

namespace {

using geometry_test::capturedStdout;
using geometry_test::expectPointNear;
using geometry_test::startsWith;
using geometry_test::thrownText;

// Compared byte for byte with the printed output, so the leading spaces and the newline count.
const char* const kNanLine = "         NAN!!! \"NAN!!!\"\n";
const char* const kTooFewLine = "              X \"X\"\n";

using Search = Point3d (*)(const std::vector<Point3d>&, const std::vector<Point2f>&, Point2f,
                           Point2f, double*);

// The name serves as trace label and also as the expected prefix of the text a search throws, so
// it must match the function's own spelling.
struct Variant {
    const char* name;
    Search search;
};

// Tests pick variants by index and searchesDigest runs them in this order, so reordering the
// entries changes both the cases and the recorded digests.
const Variant kVariants[] = {
    {"robustCameraCenterP3P", robustCameraCenterP3P},
    {"robustCameraCenterBestP3P", robustCameraCenterBestP3P},
    {"robustCameraCenterWeightedP3P", robustCameraCenterWeightedP3P},
};

// One camera's view: image[i] observes points[i]. The image is assigned in the constructor body
// because it needs the camera and the points first. Members stay mutable so that tests can spoil
// single observations or replace the whole scene.
struct View {
    synthetic::Camera camera = synthetic::lookAtOrigin(Point3d{25, 6, -16});
    std::vector<Point3d> points;
    std::vector<Point2f> image;
    Point2f scale{synthetic::pixelScale(), synthetic::pixelScale()};
    Point2f centre{synthetic::kWidth / 2.0f, synthetic::kHeight / 2.0f};

    explicit View(int n, double sigma = 0.0) : points(synthetic::pointBall(n, 8.0, 5)) {
        image = synthetic::project(camera, points, sigma, 6);
    }
};

// The digest of the three searches' centres, scores and printed lines on `view`.
uint64_t searchesDigest(const View& view) {
    // The recorded digests come from this sequence: per variant the centre, then the score, then
    // the printed text. Adding, dropping or moving a value makes them all stale.
    OutputDigest digest;
    for (const Variant& variant : kVariants) {
        double score = 0;
        Point3d centre;
        const std::string said = capturedStdout([&] {
            centre = variant.search(view.points, view.image, view.scale, view.centre, &score);
        });
        digest.addValue(centre);
        digest.addValue(score);
        digest.add(said);
    }
    return digest.value;
}

double distance(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

TEST(CameraCenterSearch, EveryVariantFindsANoiseFreeCentre) {
    const View view(300);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        // Starting at -1 makes the check for a score of at least 0 prove that the search wrote
        // one.
        double score = -1;
        const Point3d C = v.search(view.points, view.image, view.scale, view.centre, &score);
        EXPECT_LT(distance(C, view.camera.centre), 1e-5);
        EXPECT_GE(score, 0);
        EXPECT_LT(score, 1e-9);
    }
}

// Scale and principal point are both Point2f, so the compiler accepts them in either order. The
// swapped call must miss the centre by more than one unit, the right one must find it.
TEST(CameraCenterSearch, ScalesComeBeforeThePrincipalPoint) {
    const View view(60);
    double score;
    const Point3d swapped =
        robustCameraCenterP3P(view.points, view.image, view.centre, view.scale, &score);
    EXPECT_GT(distance(swapped, view.camera.centre), 1.0);
    const Point3d right =
        robustCameraCenterP3P(view.points, view.image, view.scale, view.centre, &score);
    EXPECT_LT(distance(right, view.camera.centre), 1e-5);
}

TEST(CameraCenterSearch, WithoutATripleThereIsNoEstimate) {
    const View view(4);
    // Up to four points form no triple, so even an empty image list is accepted. The origin and
    // the score 1e16 together stand for "no estimate"; score starts at 0, so the search must have
    // written it.
    for (int n : {0, 1, 4}) {
        SCOPED_TRACE(n);
        const std::vector<Point3d> points(view.points.begin(), view.points.begin() + n);
        double score = 0;
        const Point3d C = robustCameraCenterP3P(points, {}, view.scale, view.centre, &score);
        expectPointNear(C, Point3d{0, 0, 0}, 0);
        EXPECT_EQ(score, 1e16);
    }
}

TEST(CameraCenterSearch, TripleCountsAndTheImagePointsTheyNeed) {
    // The image list must hold three entries per triple: six points make one
    // triple (three image points are enough), eight make two.
    const View view(12);
    struct Case {
        const Variant& variant;
        int points;
        int imagePoints;
        bool accepted;
    };
    // The cases fit (points - 2) / 3 triples, rounded down, for the first and third variants and
    // points / 3 - 1 for the second. Eight points thus need six image points in the first variant
    // but three in the second, and eleven need nine in the third.
    const Case cases[] = {
        {kVariants[0], 6, 3, true},   {kVariants[0], 8, 5, false}, {kVariants[0], 8, 6, true},
        {kVariants[1], 8, 3, true},   {kVariants[1], 9, 5, false}, {kVariants[1], 5, 0, true},
        {kVariants[2], 11, 8, false}, {kVariants[2], 11, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant.name) + " " + std::to_string(c.points));
        const std::vector<Point3d> points(view.points.begin(), view.points.begin() + c.points);
        const std::vector<Point2f> image(view.image.begin(), view.image.begin() + c.imagePoints);
        double score;
        std::string text;
        // thrownText sits inside the capture, so the exception is caught before it could leave
        // capturedStdout with the capture still open. The printed text is not examined here.
        capturedStdout([&] {
            text = thrownText(
                [&] { c.variant.search(points, image, view.scale, view.centre, &score); });
        });
        if (c.accepted)
            EXPECT_EQ(text, "");
        else
            EXPECT_TRUE(startsWith(text, std::string(c.variant.name) + ":")) << text;
    }
}

TEST(CameraCenterSearch, ACentreWithXExactlyZeroIsRejected) {
    // Two equal observations make the canonical triangle degenerate; the
    // fit then returns the sum of the world points, here with x exactly 0.
    const std::vector<Point3d> points{{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}};
    const std::vector<Point2f> image{{320, 240}, {320, 240}, {100, 300}};
    double score = 0;
    // A non-zero start shows that the zeros checked below come from the search.
    Point3d C{1, 1, 1};
    const std::string out = capturedStdout([&] {
        C = robustCameraCenterP3P(points, image, Point2f{0.0015f, 0.0015f}, Point2f{320, 240},
                                  &score);
    });
    // Empty output would let the loop below pass without comparing anything. The loop then steps
    // one line length at a time, so the output must be whole copies of the line and nothing else.
    ASSERT_FALSE(out.empty());
    for (size_t at = 0; at < out.size(); at += std::string(kNanLine).size())
        EXPECT_EQ(out.substr(at, std::string(kNanLine).size()), kNanLine);
    expectPointNear(C, Point3d{0, 0, 0}, 0);
    EXPECT_EQ(score, 1e16);
}

// averageBestCandidates throws for fewer than four records, so the search has to answer from a
// single record here.
TEST(CameraCenterSearch, FewerThanFourRecordsGiveTheBestSingleCentre) {
    const View view(11);  // three triples
    double score = 0;
    const Point3d C =
        robustCameraCenterP3P(view.points, view.image, view.scale, view.centre, &score);
    EXPECT_LT(distance(C, view.camera.centre), 1e-4);  // one triple: single-precision sqrt
    EXPECT_LT(score, 1e-9);
}

TEST(CameraCenterSearch, BestScoreIsTheBestTriplesEvenWhenAveraged) {
    const View view(300, 0.5);
    double score = 0;
    const Point3d C =
        robustCameraCenterP3P(view.points, view.image, view.scale, view.centre, &score);
    EXPECT_LT(distance(C, view.camera.centre), 0.15);
    // With noise even the best triple keeps some residual, so the score must be strictly positive,
    // unlike in the noise-free tests.
    EXPECT_GT(score, 0);
    EXPECT_LT(score, 1e-3);
}

TEST(CameraCenterSearch, VariantsWithTooFewRecordsWriteTheirLine) {
    // Eight points give the second variant one triple and the third two. The line is searched for
    // within the output, so other printed text may surround it.
    const View view(8);
    for (const Variant& v : {kVariants[1], kVariants[2]}) {
        SCOPED_TRACE(v.name);
        double score;
        const std::string out = capturedStdout(
            [&] { v.search(view.points, view.image, view.scale, view.centre, &score); });
        EXPECT_NE(out.find(kTooFewLine), std::string::npos);
    }
}

// Records with centres (i, 0, 0) and scores i, given in a shuffled order: the
// first m by score are kept, and each trimming pass drops the lowest of the
// two equally far ends, so the result is the mean of records 3 .. m - 1.
TEST(AverageBestCandidates, KeepsTheBestThirtyPercentMinusThree) {
    struct Case {
        int records;
        int kept;
        double expectedX;
    };
    // For 20 records m is 6, leaving x = 0 to 5. The ends 0 and 5 lie equally far from the mean
    // 2.5, so 0 goes, then 1, then 2, and 3, 4, 5 average 4. For 100 records m is 30 and the mean
    // of 3 to 29 is 16.
    const Case cases[] = {{4, 1, 3.0}, {20, 3, 4.0}, {100, 27, 16.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        std::vector<CenterCandidate> list;
        // The score comes first, then x, y and z. Scores rise with i, so the best m records are
        // those with the smallest x.
        for (int i = 0; i < c.records; ++i) list.push_back({0.001 * (i + 1), double(i), 0, 0});
        std::shuffle(list.begin(), list.end(), std::mt19937(3));
        const Point3d result = averageBestCandidates(list);
        expectPointNear(result, Point3d{c.expectedX, 0, 0}, 1e-12);
        // Integer division gives 3 * 4 / 10 = 1 for four records, which the minimum of 4 raises,
        // leaving one record after three trims.
        const int m = std::max(4, 3 * c.records / 10);
        EXPECT_EQ(m - 3, c.kept);
        EXPECT_DOUBLE_EQ(result.x, (3 + (m - 1)) / 2.0);
    }
    std::vector<CenterCandidate> three(3, CenterCandidate{1, 0, 0, 0});
    EXPECT_TRUE(
        startsWith(thrownText([&] { averageBestCandidates(three); }), "averageBestCandidates:"));
}

TEST(WeightedCandidateMean, AveragesExistingEntriesOnly) {
    const Point3d fallback{7, 7, 7};
    std::vector<CenterCandidate> none;
    expectPointNear(weightedCandidateMean(none, fallback), fallback, 0);

    // The entries are listed worst first, so the expected mean also requires pairing each weight
    // with its own centre: (3.33 * 1 + 2.5 * 4) / 5.83 is about 2.29.
    std::vector<CenterCandidate> two{{0.2, 4, 0, 0}, {0.1, 1, 0, 0}};
    // eps = 0.2; weights 1 / 0.3 and 1 / 0.4.
    const double w1 = 1 / 0.3, w2 = 1 / 0.4;
    expectPointNear(weightedCandidateMean(two, fallback),
                    Point3d{(w1 * 1 + w2 * 4) / (w1 + w2), 0, 0}, 1e-12);

    std::vector<CenterCandidate> eight;
    for (int i = 0; i < 8; ++i) eight.push_back({1.0 + i, double(i), 0, 0});
    eight.push_back({100, 1000, 0, 0});  // past the first half: not used
    // The first four x values average 1.5 and the first five 2 even without weights, and small
    // scores weigh more, so a mean over the better half stays below 3.
    const Point3d r = weightedCandidateMean(eight, fallback);
    EXPECT_LT(r.x, 3.0);
}

}  // namespace

// Centres, scores and lines of the three searches on noisy views with
// outliers, as the searches gave them before their speed work.
TEST(CameraCenterSearch, NoisyViewsWithOutliersGiveTheRecordedCentres) {
    struct Case {
        int n;
        double outliers;
        uint64_t digest;
    };
    // The digests hold only for these exact inputs: changing a seed, the number of random draws or
    // their order alters the scene and so the digest.
    const Case cases[] = {{30, 0.0, 16037289005397449002ULL},
                          {300, 0.2, 13172135844573823605ULL},
                          {3000, 0.2, 5620630452936647437ULL},
                          {3001, 0.0, 16197686987451849207ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        View view(c.n, 0.5);
        std::mt19937 engine(9);
        std::uniform_real_distribution<double> u(0, synthetic::kWidth), v(0, synthetic::kHeight);
        // 7919 is prime and divides none of the sizes, so the multiples hit distinct observations:
        // with n = 300, i = 1 replaces entry 119. Sizes 30 and 3001 have no outliers and skip the
        // loop.
        for (int i = 0; i < static_cast<int>(c.n * c.outliers); ++i)
            view.image[(i * 7919) % c.n] = Point2f{float(u(engine)), float(v(engine))};
        EXPECT_EQ(searchesDigest(view), c.digest);
    }
}

// Random cameras, sizes, noise and outlier shares, some lists spoilt by
// repeated points, far points or non-finite observations: the digests of the
// three searches' outputs as the searches gave them before the packed scoring.
TEST(CameraCenterSearch, RandomScenesGiveTheRecordedCentres) {
    enum Spoil { kNone, kRepeatedPoints, kFarPoints, kNonFiniteObservations };
    struct Case {
        unsigned seed;
        int n;
        double outliers;
        double sigma;
        Spoil spoil;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 47, 0.0, 0.0, kNone, 11643198529799548129ULL},
        {2, 200, 0.5, 1.0, kNone, 14015803193525043994ULL},
        {3, 640, 0.3, 0.2, kNone, 10541051092693530102ULL},
        {4, 1000, 0.9, 0.5, kNone, 4217563211142214273ULL},
        {5, 5000, 0.2, 2.0, kNone, 15653571262571721118ULL},
        {6, 400, 0.1, 0.5, kRepeatedPoints, 11409376899206999502ULL},
        {7, 400, 0.1, 0.5, kFarPoints, 4857140134209306061ULL},
        {8, 400, 0.1, 0.5, kNonFiniteObservations, 14310285630195076419ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 engine(c.seed);
        std::uniform_real_distribution<double> unit(-1, 1), u(0, synthetic::kWidth),
            v(0, synthetic::kHeight);
        // Only scale and centre of this view are kept. Camera, points and image are replaced below
        // in that order, since the projection uses the new camera and points.
        View view(1);
        // Braces evaluate left to right, so the draws go to x, y, z in turn. The camera's z lies
        // between 10 and 70.
        view.camera = synthetic::lookAtOrigin(
            Point3d{30 * unit(engine), 10 * unit(engine), 30 * unit(engine) + 40});
        view.points = synthetic::pointBall(c.n, 8.0, c.seed + 100);
        view.image = synthetic::project(view.camera, view.points, c.sigma, c.seed + 200);
        for (int i = 0; i < static_cast<int>(c.n * c.outliers); ++i) {
            // Indices may repeat, so the share of replaced observations can be smaller than
            // c.outliers.
            const size_t at = engine() % c.n;
            const float x = u(engine);
            view.image[at] = Point2f{x, float(v(engine))};
        }
        // Spoiling comes after the outliers and touches every seventh entry, so it can overwrite
        // some of them.
        for (int i = 0; i < c.n; i += 7) {
            if (c.spoil == kRepeatedPoints) {
                // Copies come from entries that may already be copies: 7 takes 3, then 14 takes 7
                // and so also equals 3. Point and observation move together, so each pair still
                // matches.
                view.points[i] = view.points[i / 2];
                view.image[i] = view.image[i / 2];
            } else if (c.spoil == kFarPoints) {
                // The square of 3e300 overflows a double to infinity, while 1e150 squared is still
                // finite.
                view.points[i] = Point3d{1e12 * unit(engine), 1e150 * unit(engine), 3e300};
            } else if (c.spoil == kNonFiniteObservations) {
                view.image[i] = Point2f{i % 2 ? NAN : INFINITY, 10};
            }
        }
        // Comparing integers also works when a centre or score is NaN, which never equals itself.
        EXPECT_EQ(searchesDigest(view), c.digest);
    }
}
