// trimmedAffineFit: the fit on all pairs and the two refits on the best
// share, the kept count and the mended degenerate cases (the ranking's ties:
// recon_stage_tools_test).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "least_squares_fits.h"
#include "recon_test_support.h"
#include "transform_compose.h"
#include "trimmed_affine_fit.h"

namespace {

using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

// An affine map with rotation, shear, scale and translation.
const double kAffine[12] = {0.9, -0.2, 0.1, 1.5, 0.25, 1.1, -0.05, -2.0, -0.1, 0.15, 0.95, 0.5};

// kAffine is read as three rows of four, with the translation at indices 3, 7 and 11.
Point3d applyAffine(const Point3d& p) {
    const double* a = kAffine;
    return Point3d{a[0] * p.x + a[1] * p.y + a[2] * p.z + a[3],
                   a[4] * p.x + a[5] * p.y + a[6] * p.z + a[7],
                   a[8] * p.x + a[9] * p.y + a[10] * p.z + a[11]};
}

// Fractional parts of multiples of three different constants spread the points without a random
// generator: i = 0 gives (-2, -1, 3), i = 1 about (0.472, 1.265, 4.140). An affine fit needs
// points that do not share one plane, which a single common multiplier would not give.
std::vector<Point3d> sourcePoints(int n) {
    std::vector<Point3d> points;
    for (int i = 0; i < n; ++i)
        points.push_back(Point3d{std::fmod(i * 0.618034, 1.0) * 4.0 - 2.0,
                                 std::fmod(i * 0.754878, 1.0) * 3.0 - 1.0,
                                 std::fmod(i * 0.569840, 1.0) * 2.0 + 3.0});
    return points;
}

// Covers the twelve entries of the top three rows; the fourth row has no counterpart in kAffine.
double largestAffineError(const Matrix<double>& M) {
    double worst = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(M.at(r, c) - kAffine[4 * r + c]));
    return worst;
}

// Members are initialised in declaration order, so params must stay above state, which is built
// from it. trimmedAffineFit takes no state argument but reads its share from these parameters, so
// a fixture has to be alive during the call.
struct Fixture {
    psv params = scene::reconParamsBlock();
    ReconState state{640, 480, params};
    void percent(float value) { reconKey(params, "iterate", "transPerc").rFloat() = value; }
};

TEST(TrimmedAffineFit, KeepsTheBestShareOfThePairs) {
    struct Case {
        const char* name;
        int pairs;
        std::vector<int> outliers;
        float percent;
        // The result is the true map (outliers left out), else the plain fit
        // on all pairs: refitted in another order (up to rounding) or kept.
        bool recovers;
        // Used only when recovers is false; 0.0 then demands equal values, meaning that the first
        // fit was left untouched.
        double tolerance;
    };
    // In the 80 % case 10 of 100 pairs are moved and about 80 are kept, fewer than the 90 exact
    // ones, so the refits can run without a moved pair. A share of 3 % leaves 3 pairs, below the
    // four that an affine map needs.
    const Case cases[] = {
        {"exact pairs at 100 %", 50, {}, 100.0f, true, 0.0},
        {"a tenth moved, 80 % kept",
         100,
         {3, 17, 22, 40, 41, 57, 63, 78, 90, 99},
         80.0f,
         true,
         0.0},
        {"above 100 % keeps every pair", 60, {5, 30}, 250.0f, false, 1e-12},
        {"a negative share keeps every pair", 60, {5, 30}, -20.0f, false, 1e-12},
        {"a NaN share keeps every pair", 60, {5, 30}, NAN, false, 1e-12},
        // k = int(99 * 1 * 0.01) = 0: the refits would run on no pairs; the
        // first fit stays.
        {"k of 0 keeps the fit on all pairs", 99, {10}, 1.0f, false, 0.0},
        {"k of 3 keeps the fit on all pairs", 100, {10}, 3.0f, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.percent(c.percent);
        const std::vector<Point3d> source = sourcePoints(c.pairs);
        std::vector<Point3d> target;
        for (const Point3d& p : source) target.push_back(applyAffine(p));
        // The cases that expect the plain fit need moved pairs too: on exact pairs a trimmed fit
        // and a full one would both give the true map, and the comparison would prove nothing.
        for (int i : c.outliers)
            target[i] = Point3d{target[i].x + 3.0, target[i].y - 2.0, target[i].z};
        Matrix<double> M;
        trimmedAffineFit(source, target, M);
        ASSERT_EQ(M.rows, 4);
        ASSERT_EQ(M.cols, 4);
        if (c.recovers) {
            EXPECT_LT(largestAffineError(M), 1e-9);
        } else {
            Matrix<double> all;
            // The reference is fitted to the same lists, moved pairs included, so it differs from
            // kAffine.
            fitAffine3D(source, target, all);
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(M.data[i], all.data[i], c.tolerance) << i;
        }
    }
}

TEST(TrimmedAffineFit, DegenerateInputs) {
    // Not used by name, yet needed: the share is looked up even for empty lists, as the next test
    // shows.
    Fixture f;
    // Three pairs give 9 equations for the 12 unknowns of an affine map, so no unique fit exists.
    const std::vector<Point3d> three = sourcePoints(3);
    struct Case {
        const char* name;
        std::vector<Point3d> source, target;
        const char* thrown;
    };
    const Case cases[] = {
        {"no pairs give the identity", {}, {}, ""},
        {"three pairs give the identity", three, three, ""},
        {"unequal lists are refused", three, sourcePoints(4),
         "trimmedAffineFit: lists differ in length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with the wrong size, so the identity cases also prove that the result is resized
        // and filled.
        Matrix<double> M(2, 2);
        EXPECT_EQ(thrownText([&] { trimmedAffineFit(c.source, c.target, M); }), c.thrown);
        // After a refusal nothing is checked about M; an empty expected text stands for no
        // exception.
        if (*c.thrown != '\0') continue;
        const Matrix<double> I = identityMatrix(4);
        ASSERT_EQ(M.rows, 4);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(M.data[i], I.data[i]);
    }
}

TEST(TrimmedAffineFit, MissingShareIsNotFound) {
    psv params = scene::reconParamsBlock();
    // Removed before the state is built from the block.
    params["recon"]["iterate"].remove("transPerc", true);
    ReconState s(640, 480, params);
    const std::vector<Point3d> source = sourcePoints(10);
    Matrix<double> M;
    EXPECT_EQ(thrownText([&] { trimmedAffineFit(source, source, M); }), "[transPerc] not found");
    // With no pairs the call would otherwise return the identity, so the throw shows that the
    // share is read before the pair count decides anything.
    EXPECT_EQ(thrownText([&] { trimmedAffineFit({}, {}, M); }), "[transPerc] not found");
}

}  // namespace
