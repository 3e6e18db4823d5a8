// The camera and lens model and its small helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "correction_fits.h"
#include "hsv_colour.h"
#include "lens_model.h"
#include "recon_test_support.h"
#include "triangle_apex.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;

// The value printed before `tag` in the line "<value> <tag>".
double printedValue(const std::string& out, const std::string& tag) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" " + tag);
        // The tag must end the line and follow a space, so "maxQ" does not match the maxQY line
        // and "NUM" does not match "summQ/NUM". The 1 counts that space.
        if (at != std::string::npos && at + tag.size() + 1 == line.size())
            return std::stod(line.substr(0, at));
    }
    ADD_FAILURE() << "no line " << tag << " in\n" << out;
    // NaN fails the numeric comparisons made with it, so a missing line cannot pass as a value.
    return NAN;
}

// Raising the flag is part of changing the coefficients: the inverse in corr0 to corr2 still
// belongs to the old ones until the next calibration.
void setLens(pointCloudResult& model, double k0, double k1) {
    model.correction = LensCoefficients{k0, k1, 0.0};
    model.correctionOn = true;
    model.recomputeInverse = true;
}

// The largest distance of correctPoint(distortPoint(p)) from p over a grid
// of the image: within the radii the inverse is fitted on (below `fitted`
// pixels from the centre), and over the whole image, corners included.
struct RoundTrip {
    double fitted = 0.0;
    double image = 0.0;
};

// distortPoint and correctPoint take no model and use the current state, so the model passed in
// must be the one belonging to that state. It supplies the size and centre here.
RoundTrip worstRoundTrip(const pointCloudResult& model, double fitted) {
    RoundTrip worst;
    for (int y = 0; y <= model.H; y += 8) {
        for (int x = 0; x <= model.W; x += 8) {
            // The step of 8 divides 640 and 480, so the loops end on x = 640 and y = 480; the
            // clamp turns these into 639 and 479, the last column and row.
            const Point2f p{static_cast<float>(std::min(x, model.W - 1)),
                            static_cast<float>(std::min(y, model.H - 1))};
            const Point2f back = correctPoint(distortPoint(p));
            const double e =
                std::hypot(static_cast<double>(back.x) - p.x, static_cast<double>(back.y) - p.y);
            worst.image = std::max(worst.image, e);
            // The radius is measured at the original point, not at the distorted one.
            if (std::hypot(p.x - model.center.x, p.y - model.center.y) <= fitted)
                worst.fitted = std::max(worst.fitted, e);
        }
    }
    return worst;
}

TEST(LensModel, PolynomialEdgeCases) {
    ReconState s;
    const Point2f centre = s.model().center;
    // At the centre the radius is 0, so no coefficient can move the point.
    const Point2f same = applyLensCorrection(0.3, -0.2, 0.1, centre);
    EXPECT_EQ(same.x, centre.x);
    EXPECT_EQ(same.y, centre.y);
    // Radius 1 is 0.15 of the 800 pixel diagonal: 120 pixels.
    const Point2f out = applyLensCorrection(0.1, 0.0, 0.0, Point2f{centre.x + 120.0f, centre.y});
    EXPECT_NEAR(out.x, centre.x + 132.0f, 1e-4);
    EXPECT_EQ(out.y, centre.y);
    const Point2f diagonal =
        applyLensCorrection(0.0, 0.05, 0.0, Point2f{centre.x, centre.y - 240.0f});
    // 240 pixels are radius 2, and 1 + 0.05 * 16 = 1.8.
    EXPECT_NEAR(diagonal.y, centre.y - 240.0f * 1.8f, 1e-3) << "r^4 = 16 at radius 2";
    // Off, every point passes unchanged.
    s.model().correction = LensCoefficients{0.1, 0.01, 0.0};
    const Point2f p{17.5f, 400.25f};
    EXPECT_EQ(distortPoint(p).x, p.x);
    EXPECT_EQ(correctPoint(p).y, p.y);
    s.model().correctionOn = true;
    EXPECT_NE(distortPoint(p).x, p.x);
}

TEST(LensModel, DerivedScalesAndIntrinsicMatrix) {
    pointCloudResult model(640, 480);
    model.DF_ANGLE = 40.0f;
    model.aspect = 1.0f;
    updateIntrinsics(model);
    EXPECT_DOUBLE_EQ(model.correctionScale, 120.0);
    EXPECT_DOUBLE_EQ(model.correctionScale_inv, 1.0 / 120.0);
    // The visible height at distance 1 is twice the tangent of half the angle; divided by the 480
    // rows it gives the size of one pixel.
    EXPECT_NEAR(model.pixelScale.x, 2.0 * std::tan(20.0 * M_PI / 180.0) / 480.0, 1e-9);
    model.aspect = 1.25f;
    updateIntrinsics(model);
    // Compared exactly, so the expression has to keep its form and its rounding to float. The long
    // constant turns the full angle in degrees into half the angle in radians: 40 becomes 20
    // degrees.
    EXPECT_EQ(model.pixelScale.y,
              static_cast<float>(1.25f * (2.0 / (480 / std::tan(40.0f * 0.008726646259971648)))));

    model.DF_ANGLE = 90.0f;
    model.aspect = 1.0f;
    const Matrix<double> K = intrinsicMatrix(model);
    // At 90 degrees the tangent of the half angle is 1, so the focal length is half the height,
    // 240, stored with a negative sign. The last column holds the image centre.
    EXPECT_NEAR(K.at(0, 0), -240.0, 1e-9);
    EXPECT_NEAR(K.at(1, 1), -240.0, 1e-9);
    EXPECT_EQ(K.at(0, 2), 320.0);
    EXPECT_EQ(K.at(1, 2), 240.0);
    EXPECT_EQ(K.at(2, 2), 1.0);
    EXPECT_EQ(K.at(0, 1), 0.0);
    EXPECT_EQ(K.at(2, 0), 0.0);
    model.aspect = 2.0f;
    // The aspect divides the vertical focal length: -240 / 2. It does not need updateIntrinsics
    // first, as the matrix is built from the model's current aspect.
    EXPECT_NEAR(intrinsicMatrix(model).at(1, 1), -120.0, 1e-9);
}

TEST(LensModel, InverseCalibrationPrintsItsChecksAndClearsTheFlag) {
    ReconState s;
    pointCloudResult& model = s.model();
    EXPECT_EQ(capturedStdout([&] { inverseCalibration(model); }), "") << "nothing without the flag";
    setLens(model, 0.006, -3e-4);
    const std::string out = capturedStdout([&] { inverseCalibration(model); });
    EXPECT_EQ(out.substr(0, 76),
              "go inverse calibration \"go inverse calibration\"\n     0.00833333 scaleFactor\n");
    // The line breaks in the tags matter: they keep " maxQ" from matching the maxQY line.
    const char* tags[] = {" scaleFactor\n",
                          " cloudResults->correction.K0\n",
                          " cloudResults->correction.K1\n",
                          " NUM\n",
                          " maxQ\n",
                          " maxQY\n",
                          " summQ/NUM\n",
                          " summQY/NUM\n",
                          " corr0\n",
                          " corr1\n",
                          " corr2\n"};
    size_t at = 0;
    for (const char* tag : tags) {
        // Each search starts at the previous match, so a tag printed too early is not found and
        // the order is checked too.
        const size_t found = out.find(tag, at);
        ASSERT_NE(found, std::string::npos) << tag << " in order in\n" << out;
        at = found;
    }
    // NUM is the distance from the centre to the image corner: the root of 320² + 240² is 400.
    EXPECT_EQ(printedValue(out, "NUM"), 400.0);
    EXPECT_FALSE(model.recomputeInverse.load());
    EXPECT_NEAR(model.corr0, -0.006, 1e-3) << "the inverse starts as the negated forward term";
    EXPECT_NE(model.corr0, -0.006) << "and is fitted, not negated";
    // The first call cleared the flag, so this one returns without fitting or printing.
    EXPECT_EQ(capturedStdout([&] { inverseCalibration(model); }), "");

    // Coefficients all below 1e-16 give C = 0.
    setLens(model, 1e-17, 0.0);
    // A stale value on purpose: the 0 expected below shows that the calibration overwrites corr0
    // even when there is nothing to fit.
    model.corr0 = 5.0;
    capturedStdout([&] { inverseCalibration(model); });
    EXPECT_EQ(model.corr0, 0.0);
    EXPECT_EQ(model.corr1, 0.0);
    const Point2f p{100.0f, 50.0f};
    EXPECT_EQ(correctPoint(p).x, p.x);

    // A centre at the origin gives NUM 0 and undefined means.
    model.center = Point2f{0.0f, 0.0f};
    setLens(model, 0.01, 0.0);
    const std::string empty = capturedStdout([&] { inverseCalibration(model); });
    EXPECT_EQ(printedValue(empty, "NUM"), 0.0);
    EXPECT_TRUE(std::isnan(printedValue(empty, "summQ/NUM")));
}

TEST(LensModel, CorrectPointUndoesDistortPointWithinTheFitsOwnLimit) {
    ReconState s;
    pointCloudResult& model = s.model();
    // The inverse is fitted on the radii 0 .. NUM - 1 (399 px here); the
    // image corners lie at 400 px, just beyond, where the error climbs.
    std::printf("%9s %9s %9s %14s %14s\n", "K0", "K1", "maxQ px", "fitted px", "image px");
    for (double k0 : {-0.009, -0.0045, 0.0, 0.0045, 0.009}) {
        for (double k1 : {-4e-4, -2e-4, 0.0, 2e-4, 4e-4}) {
            SCOPED_TRACE(std::to_string(k0) + " " + std::to_string(k1));
            setLens(model, k0, k1);
            // With the flag raised, correctPoint first runs the calibration, which prints the
            // values read below. The point itself does not matter.
            const std::string out = capturedStdout([&] { correctPoint(Point2f{0, 0}); });
            const double maxQ = printedValue(out, "maxQ");
            // The samples end at NUM - 1, so points beyond that radius count only towards the
            // whole-image error.
            const RoundTrip worst = worstRoundTrip(model, printedValue(out, "NUM") - 1);
            std::printf("%9.4f %9.5f %9.4f %14.4f %14.4f\n", k0, k1, maxQ, worst.fitted,
                        worst.image);
            // maxQ is the calibration's own largest error. The 0.01 leaves room for single
            // precision points and the rounded printout; the whole image gets a further tenth for
            // the corners outside the fit.
            EXPECT_LE(worst.fitted, maxQ + 0.01);
            EXPECT_LE(worst.image, 1.1 * maxQ + 0.01);
        }
    }
    setLens(model, 0.006, -3e-4);
    // The calibration has to run inside this capture, or its lines would be printed during the
    // round trip.
    capturedStdout([&] { correctPoint(Point2f{0, 0}); });
    const RoundTrip worst = worstRoundTrip(model, 399);
    std::printf("K0 0.006, K1 -3e-4: round trip %.4f px over the image\n", worst.image);
    EXPECT_LE(worst.image, 0.05);
}

TEST(CameraHelpers, TriangleApex) {
    struct Case {
        const char* name;
        Point3d a, b, c;
        double factor;
        Point3d expected;
    };
    // The apex is the centroid plus the unit normal times the factor and the root of the normal's
    // length. Collinear points have a zero normal, so the factor 3 has no effect there and the
    // plain centroid is expected.
    const Case cases[] = {
        {"collinear: the centroid", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 3.0, {1, 1, 1}},
        // n = (0, 0, 2): unit normal z, offset factor sqrt(2).
        {"unit right triangle",
         {0, 0, 0},
         {2, 0, 0},
         {0, 1, 0},
         1.0,
         {2.0 / 3, 1.0 / 3, std::sqrt(2.0)}},
        {"negative factor below",
         {0, 0, 0},
         {2, 0, 0},
         {0, 1, 0},
         -2.0,
         {2.0 / 3, 1.0 / 3, -2 * std::sqrt(2.0)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Point3d p = triangleApex(k.a, k.b, k.c, k.factor);
        EXPECT_NEAR(p.x, k.expected.x, 1e-12);
        EXPECT_NEAR(p.y, k.expected.y, 1e-12);
        EXPECT_NEAR(p.z, k.expected.z, 1e-12);
    }
}

TEST(CameraHelpers, HsvToRgb) {
    struct Case {
        float s, h, v;
        float r, g, b;
    };
    // Inputs are in the order s, h, v, with the hue as a fraction of a full turn. Hue 1 gives the
    // same red as 0, and NaN is treated as red too. For s 0.5 and h 0.75, six times the hue is
    // 4.5: halfway through sector 4, so red is 1 - 0.5 * 0.5 = 0.75, green 0.5 and blue 1.
    const Case cases[] = {
        {0.0f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f},   {1.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},   {1.0f, NAN, 0.8f, 0.8f, 0.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},   {1.0f, 1.0f / 6, 1.0f, 1.0f, 1.0f, 0.0f},
        {0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 1.0f}, {1.0f, 0.9f, 1.0f, 1.0f, 0.0f, 0.6f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.h);
        const float in[3] = {k.s, k.h, k.v};
        // No channel is expected to be -1, so one left unwritten shows up.
        float out[3] = {-1, -1, -1};
        EXPECT_EQ(hsvToRgb(in, out), 0);
        EXPECT_NEAR(out[0], k.r, 1e-6);
        EXPECT_NEAR(out[1], k.g, 1e-6);
        EXPECT_NEAR(out[2], k.b, 1e-6);
    }
    const float below[3] = {1.0f, -0.5f, 1.0f};
    float untouched[3] = {7, 8, 9};
    hsvToRgb(below, untouched);
    EXPECT_EQ(untouched[0], 7.0f) << "a hue of -1/6 or less leaves the output";
}

TEST(CameraHelpers, SummedTwoCoefficientFitFindsTheSampledPolynomial) {
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i) {
        const double r = i / 50.0 * 2.0;
        x.push_back(r);
        // The samples follow r * (1 + k1 * r² + k2 * r⁴) without noise, so a correct least squares
        // fit returns the two coefficients almost exactly.
        y.push_back(r * (1 + 0.03 * r * r - 0.002 * r * r * r * r));
    }
    double k1 = 0, k2 = 0;
    fitCorrection2Sum(x, y, k1, k2);
    EXPECT_NEAR(k1, 0.03, 1e-9);
    EXPECT_NEAR(k2, -0.002, 1e-9);
    double f1 = 0, f2 = 0;
    // The second fit gets the same samples and has to agree with the summed one.
    fitCorrection2(x, y, f1, f2);
    EXPECT_NEAR(f1, k1, 1e-9);
    EXPECT_NEAR(f2, k2, 1e-9);
}

}  // namespace
