/*
 * Checks the small point and vector types: division of a Point3d, the memory layout of the point
 * records, and the constructors and element access of Vec2, Vec3 and Vec4. Sizes are checked at
 * compile time. Element values are read back through size() and the index operator, so one helper
 * serves all three vector lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "vectors.h"

TEST(Point3dDivision, MultipliesByTheReciprocalOrReturnsThePointUnchanged) {
    struct Case {
        const char* name;
        Point3d p;
        double s;
        Point3d expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The case of 49 tells the two ways of dividing apart: 49 / 49 is exactly 1, but 49 * (1 / 49)
    // rounds to 0.9999999999999999. A divisor of zero or NaN returns the point as it was, while
    // infinity has the reciprocal 0 and yields zeros.
    const Case cases[] = {
        {"by two", {2, 4, 6}, 2, {1, 2, 3}},
        {"by 49 through the reciprocal", {49, 49, 49}, 49, {0.9999999999999999, 0.9999999999999999, 0.9999999999999999}},
        {"by zero", {1, 2, 3}, 0.0, {1, 2, 3}},
        {"by negative zero", {1, 2, 3}, -0.0, {1, 2, 3}},
        {"by NaN", {1, 2, 3}, nan, {1, 2, 3}},
        {"by infinity", {1, -2, 3}, inf, {0, -0.0, 0}},
        {"by negative", {1, 2, 4}, -4, {-0.25, -0.5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point3d r = c.p / c.s;
        // These comparisons are exact, but they treat -0.0 and 0.0 as equal, so the sign of a zero
        // result is not checked.
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.z, c.expected.z);
    }
}

TEST(PointRecords, HoldOnlyTheirFieldsInOrder) {
    // The sizes leave no room for padding or a virtual table pointer, so arrays of these records
    // are plain runs of numbers.
    static_assert(sizeof(Point3d) == 3 * sizeof(double));
    static_assert(sizeof(Point2f) == 2 * sizeof(float));
    static_assert(sizeof(Point2d) == 2 * sizeof(double));
    static_assert(sizeof(Point3f) == 3 * sizeof(float));
    const Point2f p{1.5f, -2.0f};
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -2.0f);
    // A const object can be declared without an initialiser only because the type sets its own
    // fields.
    const Point3d zero;
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0);
}

template <typename T>
class SmallVectors : public ::testing::Test {};
using VectorElementTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(SmallVectors, VectorElementTypes);

template <typename V>
std::vector<double> elements(const V& v) {
    std::vector<double> out;
    for (int i = 0; i < v.size(); ++i) out.push_back(v[i]);
    return out;
}

TYPED_TEST(SmallVectors, ConstructorsFillElementsInIndexOrder) {
    using T = TypeParam;
    // The array is longer than Vec2 and Vec3 need; each constructor reads only as many values as
    // the vector holds.
    const T four[] = {1, 2, 3, 4};
    static_assert(sizeof(Vec2<T>) == 2 * sizeof(T));
    static_assert(sizeof(Vec3<T>) == 3 * sizeof(T));
    static_assert(sizeof(Vec4<T>) == 4 * sizeof(T));

    EXPECT_EQ(elements(Vec2<T>(four)), (std::vector<double>{1, 2}));
    EXPECT_EQ(elements(Vec3<T>(four)), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(elements(Vec4<T>(four)), (std::vector<double>{1, 2, 3, 4}));
    // A single scalar fills every element.
    EXPECT_EQ(elements(Vec3<T>(T(7))), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(elements(Vec4<T>(T(1), T(2), T(3), T(4))), (std::vector<double>{1, 2, 3, 4}));

    const Vec4<T> v4(four);
    const Vec3<T> v3(T(5), T(6), T(7));
    // Building from a longer vector keeps the leading elements and drops the rest.
    EXPECT_EQ(elements(Vec3<T>(v4)), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(elements(Vec2<T>(v3)), (std::vector<double>{5, 6}));
    EXPECT_EQ(elements(Vec2<T>(v4)), (std::vector<double>{1, 2}));
    const Vec2<T> v2(T(1), T(2));
    // A shorter vector supplies the first elements, and the scalars after it fill the remaining
    // ones in order.
    EXPECT_EQ(elements(Vec3<T>(v2, T(9))), (std::vector<double>{1, 2, 9}));
    EXPECT_EQ(elements(Vec4<T>(v2, T(3), T(4))), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(elements(Vec4<T>(Vec3<T>(T(1), T(2), T(3)), T(4))), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(elements(Vec3<T>()), (std::vector<double>{0, 0, 0}));
}

TYPED_TEST(SmallVectors, SetIndexAndArrayAccessShareTheElements) {
    using T = TypeParam;
    Vec3<T> v;
    const Vec3<T> source(T(4), T(5), T(6));
    // The second call runs on what the first one returned, which checks that set can be chained.
    v.set(source.getData()).set(source.getData());
    EXPECT_EQ(elements(v), (std::vector<double>{4, 5, 6}));
    v[1] = T(-1);
    EXPECT_EQ(v.getData()[1], T(-1));
    EXPECT_EQ(v.size(), 3);
    EXPECT_EQ(v.getSize(), 3);
    // The elements begin at the address of the object itself; with the sizes checked above,
    // nothing else is stored in it.
    EXPECT_EQ(static_cast<const void*>(v.getData()), static_cast<const void*>(&v));
    Vec3<T> copy = v;
    EXPECT_EQ(elements(copy), elements(v));
}
