// The viewer's per-pixel conversions against plain references, its key and
// modifier codes, and the trackball's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Trackball.h"
#include "grey_mapping.h"
#include "special_keys.h"
#include "yuyv_rgba.h"

namespace {

// Floor division by 2^shift, the arithmetic right shift of the rule.
int floor_shift(int value, int shift) {
    // Integer division truncates towards zero, so a negative value is negated, rounded up and
    // negated back. For -3 and shift 3 that is -((3 + 7) / 8) = -1, where plain -3 / 8 would give
    // 0.
    const int divisor = 1 << shift;
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// Clamping comes before the cast, which on its own would wrap 258 to 2.
uint8_t limited(int value) { return static_cast<uint8_t>(std::min(std::max(value, 0), 255)); }

// One pixel of a YUYV group, written out as the rule says.
std::array<uint8_t, 4> reference_pixel(int Y, int U, int V) {
    const int u = U - 128, v = V - 128;
    // For Y 100, U 128, V 255, v is 127: red is 100 + 190, limited to 255, green is 100 -
    // floor(762 / 8) = 5, and blue stays 100. The fourth byte is 0 for every pixel.
    return {limited(Y + floor_shift(3 * v, 1)), limited(Y - floor_shift(3 * u + 6 * v, 3)),
            limited(Y + floor_shift(129 * u, 6)), 0};
}

std::array<uint8_t, 4> converted(int Y, int U, int V) {
    // The bytes run Y, U, Y, V. Both pixels get the same Y, so they must come out equal and one of
    // them can stand for the pair.
    const uint8_t group[4] = {static_cast<uint8_t>(Y), static_cast<uint8_t>(U),
                              static_cast<uint8_t>(Y), static_cast<uint8_t>(V)};
    uint8_t out[8] = {};
    yuyvToRgba(group, out, 2, 1);
    EXPECT_TRUE(std::equal(out, out + 4, out + 4)) << "both pixels of one Y alike";
    return {out[0], out[1], out[2], out[3]};
}

TEST(YuyvToRgba, TheEdgeCasesOfTheRule) {
    const struct {
        const char* name;
        int Y, U, V;
        std::array<uint8_t, 4> rgba;
    } cases[] = {
        {"no colour gives grey", 77, 128, 128, {77, 77, 77, 0}},
        {"U 255 adds 255 to B", 0, 255, 128, {0, 0, 255, 0}},
        {"U 0 takes 258 from B", 255, 0, 128, {255, 255, 0, 0}},
        {"V 255 adds 190 to R", 10, 128, 255, {200, 0, 10, 0}},
        {"V 0 takes 192 from R", 200, 128, 0, {8, 255, 200, 0}},
        {"Y 100, V 255", 100, 128, 255, {255, 5, 100, 0}},
        {"shifts round towards minus infinity", 100, 127, 128, {100, 101, 97, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converted(c.Y, c.U, c.V), c.rgba);
        // Holding the reference to the same literals lets the whole-frame test below rely on it.
        // In the last case u is -1: green gains 1 because floor(-3 / 8) is -1, and blue loses 3
        // because floor(-129 / 64) is -3.
        EXPECT_EQ(reference_pixel(c.Y, c.U, c.V), c.rgba);
    }
}

TEST(YuyvToRgba, WholeFramesMatchTheReferenceAtEvenAndOddWidths) {
    // The fixed seed gives the same frames on every run, so a failing pixel can be reproduced.
    std::mt19937 random(17);
    for (int width : {2, 3, 18, 64, 65}) {
        SCOPED_TRACE(width);
        const int height = 5;
        std::vector<uint8_t> yuyv(static_cast<size_t>(2 * width * height));
        for (uint8_t& byte : yuyv) byte = static_cast<uint8_t>(random());
        // The four extra bytes keep the 0xAB filling, which shows whether the converter ran on
        // beyond the last pixel.
        std::vector<uint8_t> rgba(static_cast<size_t>(4 * width * height) + 4, 0xAB);
        yuyvToRgba(yuyv.data(), rgba.data(), width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Clearing the low bit of x finds the start of its pair at two bytes per pixel: x
                // = 3 uses the group at pixel 2 and takes its Y from group[2].
                const uint8_t* group = &yuyv[static_cast<size_t>(2 * (y * width + (x & ~1)))];
                // At an odd width the last pixel of a row has only Y and U. Index 3 would reach
                // into the next row, or past the buffer on the last one, so the neutral V of 128
                // is expected instead.
                const bool alone = x + 1 == width && width % 2 != 0;
                const auto expected =
                    reference_pixel(group[2 * (x & 1)], group[1], alone ? 128 : group[3]);
                const uint8_t* got = &rgba[static_cast<size_t>(4 * (y * width + x))];
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got))
                    << "pixel " << x << ", " << y;
            }
        }
        EXPECT_EQ(rgba.back(), 0xAB) << "nothing written past the frame";
    }
}

TEST(YuyvToRgba, NoWidthOrHeightWritesNothing) {
    const uint8_t yuyv[4] = {1, 2, 3, 4};
    for (auto size : {std::pair<int, int>{0, 4}, {-2, 4}, {2, 0}, {2, -1}}) {
        uint8_t rgba[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        yuyvToRgba(yuyv, rgba, size.first, size.second);
        EXPECT_EQ(rgba[0], 9);
    }
}

// With window 256 and level 128 the ramp runs from sample 32768 to 33024. Sample 32960 lies 64
// above the middle, so it maps to (64 / 256 + 0.5) * 65535 = 49151 after truncation, which is the
// table's 65535 * 3 / 4.
TEST(GreyMapping, TheWindowAndLevelCases) {
    const struct {
        const char* name;
        int window, level;
        uint16_t sample, shown;
    } cases[] = {
        {"32768 + level is mid-grey", 256, 128, 32896, 32767},
        {"32768 is black", 256, 128, 32768, 0},
        {"below is black", 256, 128, 100, 0},
        {"a window above the black end is white", 256, 128, 33024, 65535},
        {"the top is white", 256, 128, 65535, 65535},
        {"inside the window", 256, 128, 32960, 65535 * 3 / 4},
        {"window 0 scales by 1", 0, 128, 32897, 65535},
        {"window 0 at the level", 0, 128, 32896, 32767},
        {"a negative window turns the mapping over", -256, 128, 32768, 65535},
        {"an extreme level", 256, -2147483647 - 1, 0, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapped_grey(c.sample, c.window, c.level), c.shown);
    }
}

TEST(GreyMapping, TheTableGivesTheRuleForEverySample) {
    std::vector<uint16_t> samples(65536);
    for (size_t s = 0; s < samples.size(); ++s) samples[s] = static_cast<uint16_t>(s);
    std::vector<uint16_t> shown(samples.size());
    // One object serves all the parameter pairs, so each setup must fully replace the mapping left
    // by the one before.
    GreyMapping mapping;
    for (auto parameters :
         {std::pair<int, int>{256, 128}, {1, 0}, {0, 0}, {4096, -300}, {3, 7}, {1000, 5000}, {64, 100}}) {
        SCOPED_TRACE(std::to_string(parameters.first) + " " + std::to_string(parameters.second));
        mapping.setup(parameters.first, parameters.second);
        // An odd count: the vector steps and the tail.
        mapping.apply(samples.data(), shown.data(), samples.size() - 3);
        // The three samples left over go in a call of their own, which covers a very short input
        // and completes the output for the comparison below.
        mapping.apply(samples.data() + samples.size() - 3, shown.data() + samples.size() - 3, 3);
        for (size_t s = 0; s < samples.size(); ++s) {
            // Written out: scale in float, t in float, d in double, truncated.
            const float scale =
                parameters.first == 0 ? 1.0f : static_cast<float>(1.0 / parameters.first);
            // The subtraction is done in 64 bits before the conversion to float. The float and
            // double steps must stay as they are, since the comparison is exact and another
            // rounding could shift a result by one.
            const float t =
                static_cast<float>(static_cast<int64_t>(s) - 32768 - parameters.second) * scale;
            const double d = (static_cast<double>(t) + 0.5) * 65535.0;
            // The limits are tested before the cast because converting a double outside the range
            // of uint16_t is undefined.
            const uint16_t expected = d <= 0 ? 0 : d >= 65535 ? 65535 : static_cast<uint16_t>(d);
            ASSERT_EQ(shown[s], expected) << "sample " << s;
        }
    }
}

TEST(SpecialKeys, FunctionAndNavigationKeysHaveCodesAndEveryOtherKeyZero) {
    // The range takes in negative keys, zero, the gap from 13 to 99 and two keys past 108. Keys 1
    // to 12 give 128 to 139, and keys 100 to 108 continue with 140 to 148.
    for (int key = -2; key <= 110; ++key) {
        SCOPED_TRACE(key);
        int expected = 0;
        if (key >= 1 && key <= 12) expected = 127 + key;
        if (key >= 100 && key <= 108) expected = 40 + key;
        EXPECT_EQ(special_key_code(key), expected);
    }
    EXPECT_EQ(specialKeyTable.size(), 108u);
    EXPECT_EQ(special_key_code(200), 0);
}

TEST(SpecialKeys, TheWheelsPressesAreUpAndDownAndEverythingElseNothing) {
    const struct {
        int button, state, key;
    } cases[] = {{3, 0, 101}, {4, 0, 103}, {3, 1, 0}, {4, 1, 0}, {0, 0, 0}, {2, 0, 0}, {5, 0, 0}};
    // Only state 0 of buttons 3 and 4 yields a key. State 1 yields 0, so one wheel step is not
    // counted twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.state));
        EXPECT_EQ(wheel_key(c.button, c.state), c.key);
    }
}

TEST(SpecialKeys, TrackballModifierCodes) {
    const int shift = 1, ctrl = 2, alt = 4;
    const struct {
        const char* name;
        int mask, code;
    } cases[] = {
        {"none", 0, 0},
        {"shift", shift, 1},
        {"ctrl", ctrl, 2},
        {"ctrl and shift", ctrl | shift, 3},
        {"alt", alt, 3},
        {"alt and ctrl", alt | ctrl, 3},
        {"alt and shift", alt | shift, 3},
        {"all", alt | ctrl | shift, 3},
    };
    // Alt gives 3 whatever else is held, the same code as ctrl with shift. The mode test below
    // shows that this code starts nothing on the viewer's ball.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trackball_modifier_code(c.mask), c.code);
    }
}

// The eye coordinates of p under the trackball's transform.
std::array<float, 3> eye(const Trackball& ball, std::array<float, 3> p) {
    // The matrix is stored by columns, so row r of column c is m[4 * c + r] and the translation
    // sits in m[12] to m[14]. The point's fourth coordinate is taken as 1.
    const std::array<float, 16> m = ball.transform();
    std::array<float, 3> q{};
    for (int row = 0; row < 3; ++row)
        q[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return q;
}

Trackball viewer_ball() {
    Trackball ball;
    ball.reshape(400, 300);
    // Each pair holds a button mask and a modifier code, so button mask 1 dollies with code 1 and
    // pans with code 2.
    ball.dollyOn = {1, 1};
    ball.panOn = {1, 2};
    ball.dolly = -100.0f;
    ball.panSpeed = 1.0f / 35.0f;
    return ball;
}

TEST(Trackball, EachModeStartsOnlyWithItsButtonAndModifierCode) {
    const struct {
        const char* name;
        int buttonMask, modifiers;
        Trackball::Mode mode;
    } cases[] = {
        {"rotation", 1, 0, Trackball::Mode::Rotate},
        {"dolly", 1, 1, Trackball::Mode::Dolly},
        {"pan", 1, 2, Trackball::Mode::Pan},
        {"ctrl and shift", 1, 3, Trackball::Mode::None},
        {"another button", 2, 0, Trackball::Mode::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trackball ball = viewer_ball();
        ball.mouse(c.buttonMask, c.modifiers, true, 10, 10);
        EXPECT_EQ(ball.mode(), c.mode);
        ball.mouse(c.buttonMask, c.modifiers, false, 10, 10);
        EXPECT_EQ(ball.mode(), Trackball::Mode::None);
    }
    // Without the settings of viewer_ball, rotation already answers to button mask 1 with code 0,
    // while dolly does not start.
    Trackball fresh;
    fresh.mouse(1, 1, true, 0, 0);
    EXPECT_EQ(fresh.mode(), Trackball::Mode::None) << "dolly needs its activation";
    fresh.mouse(1, 0, true, 0, 0);
    EXPECT_EQ(fresh.mode(), Trackball::Mode::Rotate);
}

TEST(Trackball, DollyAndPanMoveByTheirSpeedsPerPixel) {
    Trackball ball = viewer_ball();
    ball.mouse(1, 1, true, 100, 100);
    ball.motion(130, 110);  // dolly follows the vertical motion only
    // The cursor went down 10 pixels and viewer_ball leaves the dolly speed at its default of one
    // unit per pixel, so -100 becomes -90.
    EXPECT_FLOAT_EQ(ball.dolly, -90.0f);
    ball.mouse(1, 1, false, 130, 110);
    ball.mouse(1, 2, true, 100, 100);
    ball.motion(170, 135);
    // At 1/35 unit per pixel, 70 pixels to the right give 2 and 35 pixels down give -1.
    EXPECT_FLOAT_EQ(ball.pan[0], 2.0f);
    EXPECT_FLOAT_EQ(ball.pan[1], -1.0f) << "down on the screen is down in the scene";
    ball.mouse(1, 2, false, 170, 135);
    ball.motion(300, 300);
    EXPECT_FLOAT_EQ(ball.pan[0], 2.0f) << "released: nothing moves";
    // Nothing was rotated and the centre was left alone, so the origin shows the pan and dolly
    // values directly.
    const auto origin = eye(ball, {0, 0, 0});
    EXPECT_FLOAT_EQ(origin[0], 2.0f);
    EXPECT_FLOAT_EQ(origin[1], -1.0f);
    EXPECT_FLOAT_EQ(origin[2], -90.0f);
}

TEST(Trackball, ADragTurnsTheSceneAboutItsCentreTheWayTheCursorGoes) {
    Trackball ball = viewer_ball();
    ball.centre[0] = 5.0f;
    ball.mouse(1, 0, true, 200, 150);
    ball.motion(260, 150);
    const auto centre = eye(ball, {5, 0, 0});
    EXPECT_NEAR(centre[0], 0.0f, 1e-4f);
    EXPECT_NEAR(centre[2], -100.0f, 1e-4f) << "the centre stays put";
    // This point starts 10 units nearer the eye than the centre, so its movement shows the
    // direction of the turn, which the centre itself cannot.
    const auto front = eye(ball, {5, 0, 10});
    EXPECT_GT(front[0], 1.0f) << "the front follows the cursor to the right";
    const Trackball::Quaternion& q = ball.rotation;
    // Turns are accumulated in this quaternion, which must keep unit length to remain a pure
    // rotation.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    ball.motion(200, 150);
    // A w of 1 in a unit quaternion means no rotation, so returning to the pressed position must
    // cancel the drag. The upward drag that follows therefore starts from an unturned scene.
    EXPECT_NEAR(ball.rotation.w, 1.0f, 1e-5f) << "dragging back undoes the turn";
    ball.motion(200, 90);
    EXPECT_GT(eye(ball, {5, 0, 10})[1], 1.0f) << "and up when the cursor goes up";
}

}  // namespace
