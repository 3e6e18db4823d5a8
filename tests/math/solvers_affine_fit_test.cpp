/*
 * Checks affine fits between matched point lists, in the plane (3 x 3 result) and in space (4 x 4
 * result), for float and double points. correspondences() makes repeatable points and their images
 * under a known map, a Form picks the fit to call, and expect_map() compares the returned matrix.
 * The typed tests run once for each Form, while the gate, batch and plane tests call the fits
 * directly with special inputs. The batch test takes the single fit as its reference and compares
 * bits, so the two must stay in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "affine_fit.h"
#include "filter_support.h"

namespace {

// Known maps: a plane affine map (rotation, anisotropic scale, shear,
// translation) and a space affine map, row-major homogeneous.
const double kCos = std::cos(0.5), kSin = std::sin(0.5);
const double kPlaneMap[9] = {1.3 * kCos, -0.8 * kSin + 0.2, 2.5, 1.3 * kSin, 0.8 * kCos, -1.5, 0, 0,
                             1};
const double kSpaceMap[16] = {0.9,   -0.3, 0.2, 1.0, 0.25, 1.1, -0.1, -2.0,
                              -0.15, 0.2,  0.8, 0.5, 0,    0,   0,    1};

template <typename P>
constexpr bool kIsSpacePoint = std::is_same_v<P, Point3d> || std::is_same_v<P, Point3f>;

// Builds a point from doubles and drops z for plane points. The branch is chosen at compile time
// because a plane point cannot take three initialisers, and the casts are needed because braces
// reject narrowing from double to float.
template <typename P>
P make_point(double x, double y, double z) {
    if constexpr (kIsSpacePoint<P>)
        return P{static_cast<decltype(P::x)>(x), static_cast<decltype(P::x)>(y),
                 static_cast<decltype(P::x)>(z)};
    else
        return P{static_cast<decltype(P::x)>(x), static_cast<decltype(P::x)>(y)};
}

// n points spread over the unit square (cube) and their images under the
// known map (the plane map in x and y when `space` is false), with uniform
// noise of amplitude `noise` on the images. z is random in both cases.
template <typename P>
void correspondences(int n, bool space, double noise, std::vector<P>& a, std::vector<P>& b) {
    // Reseeded on each call, so equal arguments give equal points. The jitter is drawn even when
    // noise is 0, so the amplitude does not change which points are chosen.
    std::mt19937 engine(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0), jitter(-1.0, 1.0);
    a.clear();
    b.clear();
    for (int i = 0; i < n; ++i) {
        const double x = unit(engine), y = unit(engine), z = unit(engine);
        double u, v, w;
        if (space) {
            const double* M = kSpaceMap;
            u = M[0] * x + M[1] * y + M[2] * z + M[3];
            v = M[4] * x + M[5] * y + M[6] * z + M[7];
            w = M[8] * x + M[9] * y + M[10] * z + M[11];
        } else {
            const double* M = kPlaneMap;
            u = M[0] * x + M[1] * y + M[2];
            v = M[3] * x + M[4] * y + M[5];
            w = unit(engine);  // an unrelated z for space points in the plane fit
        }
        a.push_back(make_point<P>(x, y, z));
        b.push_back(make_point<P>(u + noise * jitter(engine), v + noise * jitter(engine),
                                  w + noise * jitter(engine)));
    }
}

template <typename T>
void expect_map(const Matrix<T>& fitted, const double* expected, int k, double tolerance) {
    // These assertions end only this helper, not the calling test. They must come before the loop,
    // which would otherwise read k * k elements from a matrix that may be smaller.
    ASSERT_EQ(fitted.rows, k);
    ASSERT_EQ(fitted.cols, k);
    for (int i = 0; i < k * k; ++i)
        EXPECT_NEAR(fitted.data[i], expected[i], tolerance) << "element " << i;
}

template <typename Fit>
struct AffineFitTest : ::testing::Test {};

// One fit form: its point type, output element type and dimension.
template <typename P, typename T, bool Space>
struct Form {
    using Point = P;
    using Element = T;
    static constexpr bool space = Space;
    static constexpr int k = Space ? 4 : 3;
    // The plane fit is also run on Point3 types, so the point type alone cannot decide which
    // function to call; Space does.
    static void fit(const std::vector<P>& a, const std::vector<P>& b, Matrix<T>& out) {
        if constexpr (Space)
            estimateAffine3D(a, b, out);
        else
            estimateAffine(a, b, out);
    }
};

using Forms = ::testing::Types<Form<Point2d, double, false>, Form<Point2f, float, false>,
                               Form<Point3d, double, false>, Form<Point3f, float, false>,
                               Form<Point3d, double, true>, Form<Point3f, float, true>>;

struct FormName {
    template <typename F>
    static std::string GetName(int) {
        std::string name = F::space ? "estimateAffine3D_" : "estimateAffine_";
        name += std::is_same_v<typename F::Point, Point2d>   ? "Point2d"
                : std::is_same_v<typename F::Point, Point2f> ? "Point2f"
                : std::is_same_v<typename F::Point, Point3d> ? "Point3d"
                                                             : "Point3f";
        return name;
    }
};

TYPED_TEST_SUITE(AffineFitTest, Forms, FormName);

TYPED_TEST(AffineFitTest, RecoversAKnownMapFromNoisyPoints) {
    using F = TypeParam;
    const double* expected = F::space ? kSpaceMap : kPlaneMap;
    struct Case {
        const char* name;
        int points;
        double noise, tolerance;
    };
    const bool single = std::is_same_v<typename F::Element, float>;
    const Case cases[] = {
        {"exact points", 12, 0.0, single ? 1e-4 : 1e-12},
        {"noisy points", 200, 1e-3, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<typename F::Point> a, b;
        correspondences(c.points, F::space, c.noise, a, b);
        // Starts with a shape that no fit returns, so the fit has to resize its output to pass.
        Matrix<typename F::Element> out(1, 7);
        F::fit(a, b, out);
        expect_map(out, expected, F::k, c.tolerance);
    }
}

TYPED_TEST(AffineFitTest, EqualListsGiveTheIdentity) {
    using F = TypeParam;
    std::vector<typename F::Point> a, b;
    correspondences(10, F::space, 0.0, a, b);
    Matrix<typename F::Element> out;
    F::fit(a, a, out);
    // Sized for the larger form but filled with stride k: the ones go to 0, 4, 8 for k = 3 and to
    // 0, 5, 10, 15 for k = 4.
    double identity[16] = {};
    for (int i = 0; i < F::k; ++i) identity[i * F::k + i] = 1.0;
    expect_map(out, identity, F::k, std::is_same_v<typename F::Element, float> ? 1e-4 : 1e-12);
}

TYPED_TEST(AffineFitTest, ListsOfDifferentLengthThrowAndLeaveTheOutput) {
    using F = TypeParam;
    std::vector<typename F::Point> a, b;
    correspondences(3, F::space, 0.0, a, b);
    a.pop_back();
    Matrix<typename F::Element> out(1, 7);
    // A marker value: a refused call must change neither the 1 x 7 shape nor this element.
    out.at(0, 6) = 5;
    try {
        F::fit(a, b, out);
        ADD_FAILURE() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ(message, "a.size()!=b.size()");
    }
    EXPECT_EQ(out.rows, 1);
    EXPECT_EQ(out.cols, 7);
    EXPECT_EQ(out.at(0, 6), 5);
}

TYPED_TEST(AffineFitTest, EmptyListsGiveZerosOrTheGatedIdentity) {
    using F = TypeParam;
    const std::vector<typename F::Point> none;
    Matrix<typename F::Element> out;
    F::fit(none, none, out);
    // Float plane fits return the identity when the determinant is too small, as it is without
    // points. The other forms return their zero sums as they are.
    const bool gated = !F::space && std::is_same_v<typename F::Element, float>;
    double expected[16] = {};
    if (gated)
        for (int i = 0; i < 3; ++i) expected[i * 3 + i] = 1.0;
    expect_map(out, expected, F::k, 0.0);
}

// The true map is a shift by (1, -2), so an identity can come only from the gate. With p = (x, y,
// 1), det(sum p p^T) is about 2.4e-7 for the small set. Scaling the coordinates by 100 multiplies
// it by 100^4 = 1e8, to about 24, and the same shift is then recovered. The gate is absolute, so
// the units of the input matter.
TEST(AffineFitGate, FloatPlaneFitReturnsIdentityBelowTheAbsoluteDeterminant) {
    std::vector<Point2f> a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a.push_back({0.005f * i, 0.005f * j});
    a.push_back({0.0025f, 0.0075f});
    auto shifted = [](const std::vector<Point2f>& points, float scale) {
        std::vector<Point2f> out;
        for (const Point2f& p : points) out.push_back({scale * p.x + 1.0f, scale * p.y - 2.0f});
        return out;
    };
    Matrix<float> out;
    estimateAffine(a, shifted(a, 1.0f), out);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_map(out, identity, 3, 0.0);

    std::vector<Point2f> wide;
    for (const Point2f& p : a) wide.push_back({100 * p.x, 100 * p.y});
    estimateAffine(wide, shifted(wide, 1.0f), out);
    const double translation[9] = {1, 0, 1, 0, 1, -2, 0, 0, 1};
    expect_map(out, translation, 3, 1e-3);
}

// Two points leave the 3 x 3 moment matrix sum p p^T singular. The double fit then returns B with
// no inverse applied, and the float fit returns the identity, so neither result is a fitted map.
// B[0][2] is the sum of x in b, 1 + 3 = 4, and B[2][2] is the number of points, 2.
TEST(AffineFitGate, TwoPointsGiveRawMomentsInDoubleAndIdentityInFloat) {
    const std::vector<Point2d> a{{0, 0}, {1, 2}}, b{{1, 1}, {3, 2}};
    Matrix<double> out;
    estimateAffine(a, b, out);
    // B = sum q p^T with p = (x, y, 1) from a and q from b.
    const double moments[9] = {3, 6, 4, 2, 4, 3, 1, 2, 2};
    expect_map(out, moments, 3, 0.0);

    const std::vector<Point2f> af{{0, 0}, {1, 2}}, bf{{1, 1}, {3, 2}};
    Matrix<float> outf;
    estimateAffine(af, bf, outf);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    expect_map(outf, identity, 3, 0.0);
}

// A batch of fits gives each fit's bits alone: random sets of 9 and 3
// points, sets on a line or too small for the gate, and sets with an
// infinity or a NaN, in every position of the batch.
TEST(AffineFitBatch, EachFitIsTheSingleFit) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coordinate(-400.0f, 400.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t n : {size_t(9), size_t(3)})
        for (int round = 0; round < 200; ++round) {
            // The points of fit f are a[f * n] to a[f * n + n - 1], the layout the single fit
            // reads.
            std::vector<Point2f> a(kAffineBatch * n), b(kAffineBatch * n);
            for (size_t k = 0; k < a.size(); ++k) {
                a[k] = {coordinate(rng), coordinate(rng)};
                b[k] = {coordinate(rng), coordinate(rng)};
            }
            // h is the position that gets the special set, and the switch picks its kind. With a
            // batch of 8, for instance, round 13 puts the line case (13 / 8 = 1) at position 5.
            // The other positions keep random data, so a special set that disturbs its neighbours
            // is noticed.
            const int h = round % kAffineBatch;
            switch (round / kAffineBatch % 5) {
                case 1:  // on a line
                    for (size_t i = 0; i < n; ++i) a[h * n + i] = {float(i), 2.0f * float(i) + 1.0f};
                    break;
                case 2:  // tiny: below the determinant gate
                    for (size_t i = 0; i < n; ++i) a[h * n + i] = {1e-3f * a[h * n + i].x, 1e-3f * a[h * n + i].y};
                    break;
                case 3:
                    a[h * n + round % n].x = inf;
                    break;
                case 4:
                    b[h * n + round % n].y = std::nanf("");
                    break;
            }
            // The batch takes one array per coordinate, with point i of all fits side by side: fit
            // f has it at i * kAffineBatch + f. The loop over points must therefore be the outer
            // one.
            std::vector<float> ax, ay, bx, by;
            for (size_t i = 0; i < n; ++i)
                for (int fit = 0; fit < kAffineBatch; ++fit) {
                    ax.push_back(a[fit * n + i].x);
                    ay.push_back(a[fit * n + i].y);
                    bx.push_back(b[fit * n + i].x);
                    by.push_back(b[fit * n + i].y);
                }
            for (const bool avx2 : {false, true})
                for (const int rows : {3, 2}) {  // the whole fit, the affine part alone
                    const FilterAvx2Scope build(avx2);
                    float batch[9][kAffineBatch];
                    // The sentinel shows what was written: with rows = 2, elements 6 to 8 must
                    // still hold -7.
                    for (auto& row : batch)
                        for (float& v : row) v = -7.0f;
                    estimateAffineBatch(ax.data(), ay.data(), bx.data(), by.data(), n, batch, rows);
                    for (int fit = 0; fit < kAffineBatch; ++fit) {
                        float single[9], lane[9];
                        estimateAffine(a.data() + fit * n, b.data() + fit * n, n, single);
                        for (int k = 0; k < 9; ++k) lane[k] = batch[k][fit];
                        for (int k = 3 * rows; k < 9; ++k) single[k] = -7.0f;  // left as they were
                        // Bits are compared instead of values because a NaN never equals itself,
                        // so matching NaN results would fail ==, while 0 and -0 would pass as
                        // equal.
                        ASSERT_EQ(std::memcmp(lane, single, sizeof single), 0)
                            << "n " << n << ", round " << round << ", fit " << fit << ", rows "
                            << rows << (avx2 ? ", AVX2" : ", baseline");
                    }
                }
        }
}

// Fits the same x and y twice with quite different z. Equality is exact because z must not enter
// the result even through rounding.
TEST(AffineFitPlane, ZCoordinatesHaveNoInfluence) {
    std::vector<Point3d> a, b;
    correspondences(15, false, 1e-3, a, b);
    Matrix<double> first;
    estimateAffine(a, b, first);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i].z = 100.0 * static_cast<double>(i);
        b[i].z = -7.0;
    }
    Matrix<double> second;
    estimateAffine(a, b, second);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(first.data[i], second.data[i]);
}

}  // namespace
