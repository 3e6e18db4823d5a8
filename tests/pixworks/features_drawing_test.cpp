/*
 * Tests that draw into small zeroed canvases and compare them, pixel for pixel, with plain loops
 * that visit every point of the shape. The reference loops write through Canvas::put, which clips
 * to the window and sets 255, so a drawing compared with them must use the colour 255 too. Where
 * the ends are too far or not finite, the loops cannot serve, and the tests count pixels instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drawing.h"
#include "print_mask.h"

namespace {

struct Canvas {
    int width, height;
    std::vector<uint16_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(w * h, 0) {}
    uint16_t at(int x, int y) const { return pixels[x + y * width]; }
    // One pixel stays free at the low sides and two at the high sides. A 40 x 30 canvas thus has
    // columns 1 to 37 and rows 1 to 27, which explains the counts 37 and 27 in the tests.
    bool drawable(long long x, long long y) const {
        return x >= 1 && x < width - 2 && y >= 1 && y < height - 2;
    }
    void put(long long x, long long y) {
        if (drawable(x, y)) pixels[x + y * width] = 255;
    }
    int count() const {
        int n = 0;
        for (uint16_t p : pixels) n += p != 0;
        return n;
    }
};

// The float line as a plain loop over every point.
Canvas referenceLine(int w, int h, float x0, float y0, float x1, float y1) {
    Canvas c(w, h);
    const float dx = x1 - x0, dy = y1 - y0;
    const int n = int(std::max(std::fabs(double(dx)), std::fabs(double(dy))));
    if (n < 1) return c;
    const float sx = dx / float(n), sy = dy / float(n);
    // Each point is computed from the start rather than by adding up steps, so rounding errors do
    // not build up. Since i stops before n, the end point is left out: from x = 2 to 5, n is 3 and
    // the columns are 2, 3 and 4.
    for (int i = 0; i < n; ++i) c.put(int(x0 + float(i) * sx), int(y0 + float(i) * sy));
    return c;
}

// The integer line as the plain incremental loop.
Canvas referenceLineInt(int w, int h, int x0, int y0, int x1, int y1) {
    Canvas c(w, h);
    bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    // Ordering the ends makes both directions follow the same path, which the symmetry test
    // depends on.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0, dy = std::abs(y1 - y0), step = y1 - y0 > 0 ? 1 : -1;
    auto put = [&](int a, int b) { steep ? c.put(b, a) : c.put(a, b); };
    int y = y0;
    put(x0, y);
    // An error of exactly 0 keeps the current row. For (0, 0) to (4, 2), e starts at 0, falls to
    // -4 after x = 1, moves y to 1 and returns to 4, so the rows for x = 0 to 4 are 0, 0, 1, 1, 2.
    int e = dx - 2 * dy;
    if (e < 0) y += step, e += 2 * dx;
    for (int x = x0 + 1; x <= x1; ++x) {
        put(x, y);
        e -= 2 * dy;
        if (e < 0) y += step, e += 2 * dx;
    }
    return c;
}

Canvas referenceCircle(int w, int h, int cx, int cy, int r) {
    Canvas c(w, h);
    int x = 0, y = r, d = 3 - 2 * r;
    // The next y is chosen before plotting, so even the first points depend on d. With r = 0, d =
    // 3 gives next = -1: the four neighbours of the centre are set and the loop ends. With r = -3
    // it sets four points at distance 4 and ends.
    for (;;) {
        int next = y;
        if (d >= 0)
            next = y - 1, d += 4 * (x - y) + 10;
        else
            d += 4 * x + 6;
        for (auto [a, b] : {std::pair{x, next}, std::pair{next, x}}) {
            c.put(cx + a, cy + b);
            c.put(cx + a, cy - b);
            c.put(cx - a, cy + b);
            c.put(cx - a, cy - b);
        }
        if (x >= y) return c;
        ++x;
        y = next;
    }
}

TEST(Drawing, FloatLineDrawsTruncatedStepsWithoutTheEndPoint) {
    Canvas c(8, 8);
    drawLine(2.0f, 2.0f, 2.9f, 2.5f, c.pixels.data(), 8, 8, 255);
    EXPECT_EQ(c.count(), 0);
    drawLine(2.0f, 2.0f, 5.0f, 2.0f, c.pixels.data(), 8, 8, 255);
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.at(2, 2), 255);
    EXPECT_EQ(c.at(3, 2), 255);
    EXPECT_EQ(c.at(4, 2), 255);
    EXPECT_EQ(c.at(5, 2), 0);
    // The points run from x = 1 to 6, so 6 is cut by the window and not by the missing end point.
    // The colour exceeds 255, which shows that the full 16 bits are stored.
    drawLine(1.0f, 1.0f, 7.0f, 1.0f, c.pixels.data(), 8, 8, 33023);
    EXPECT_EQ(c.at(5, 1), 33023);
    EXPECT_EQ(c.at(6, 1), 0);  // width - 2 is outside the window
}

TEST(Drawing, FloatLineWritesExactlyTheInWindowPointsOfAnyLine) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> near(-40, 80), far(-3000, 3000);
    for (int round = 0; round < 400; ++round) {
        auto& pick = round % 2 ? near : far;
        const float x0 = pick(rng), y0 = pick(rng), x1 = pick(rng), y1 = pick(rng);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " -> " + std::to_string(x1) +
                     "," + std::to_string(y1));
        Canvas c(40, 30);
        drawLine(x0, y0, x1, y1, c.pixels.data(), 40, 30, 255);
        ASSERT_EQ(c.pixels, referenceLine(40, 30, x0, y0, x1, y1).pixels);
    }
    Canvas c(40, 30);
    drawLine(-1e6f, 15.5f, 1e6f, 15.5f, c.pixels.data(), 40, 30, 255);
    EXPECT_EQ(c.pixels, referenceLine(40, 30, -1e6f, 15.5f, 1e6f, 15.5f).pixels);
    EXPECT_EQ(c.count(), 37);
}

TEST(Drawing, FloatLineWithNonFiniteOrHugeEndsDrawsNothing) {
    const float inf = INFINITY;
    struct Case {
        const char* name;
        float x0, y0, x1, y1;
    } cases[] = {{"not a number", 5, 5, NAN, 10},
                 {"start not a number", NAN, 5, 10, 10},
                 {"infinite end", 5, 5, inf, 5},
                 {"infinite start", -inf, 5, 10, 5},
                 {"overflowing length", -3e38f, 5, 3e38f, 5},
                 {"length beyond 32 bits", -1e10f, 5, 1e10f, 5}};
    // These cases have no reference canvas, because converting a length that is not finite or does
    // not fit to int is undefined in C++. In the overflow case the length 6e38 exceeds the largest
    // float and becomes infinite.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(40, 30);
        drawLine(k.x0, k.y0, k.x1, k.y1, c.pixels.data(), 40, 30, 255);
        EXPECT_EQ(c.count(), 0);
    }
    Canvas c(40, 30);  // under 2^31 points: only the in-window ones are visited
    drawLine(-2e9f, 5, 2e9f, 5, c.pixels.data(), 40, 30, 255);
    EXPECT_LE(c.count(), 37);
}

TEST(Drawing, SetPixelHonoursTheWindow) {
    struct Case {
        int x, y;
        bool written;
    } cases[] = {{1, 1, true},  {0, 1, false}, {1, 0, false},  {5, 5, true},
                 {6, 5, false}, {5, 6, false}, {-3, 2, false}, {2, 100, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        Canvas c(8, 8);
        setPixel(k.x, k.y, c.pixels.data(), 8, 8, 65535);
        // Counting the whole canvas catches a write that lands elsewhere: without the window
        // check, (-3, 2) would give index 2 * 8 - 3 = 13, which is the pixel (5, 1).
        EXPECT_EQ(c.count(), k.written ? 1 : 0);
        if (k.written) {
            EXPECT_EQ(c.at(k.x, k.y), 65535);
        }
    }
}

TEST(Drawing, IntegerLineMatchesTheIncrementalLoopAndIsSymmetric) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coordinate(-15, 45);
    for (int round = 0; round < 600; ++round) {
        const int x0 = coordinate(rng), y0 = coordinate(rng), x1 = coordinate(rng),
                  y1 = coordinate(rng);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " -> " + std::to_string(x1) +
                     "," + std::to_string(y1));
        Canvas forward(32, 24), backward(32, 24);
        drawLineInt(x0, y0, x1, y1, forward.pixels.data(), 32, 24, 255);
        drawLineInt(x1, y1, x0, y0, backward.pixels.data(), 32, 24, 255);
        ASSERT_EQ(forward.pixels, referenceLineInt(32, 24, x0, y0, x1, y1).pixels);
        ASSERT_EQ(forward.pixels, backward.pixels);
    }
    Canvas one(8, 8);
    drawLineInt(3, 4, 3, 4, one.pixels.data(), 8, 8, 255);
    EXPECT_EQ(one.count(), 1);
    EXPECT_EQ(one.at(3, 4), 255);
    Canvas diagonal(8, 8);  // |dy| = |dx|: stepped along x, one pixel per column
    drawLineInt(1, 1, 5, 5, diagonal.pixels.data(), 8, 8, 255);
    EXPECT_EQ(diagonal.count(), 5);
}

TEST(Drawing, IntegerLineWithFarEndsWritesOnlyTheWindow) {
    Canvas row(40, 30);
    // The span of 4000000000 does not fit a 32-bit int, so referenceLineInt cannot be used here.
    // The expected counts follow from the window: 37 columns for the flat line, 27 rows for the
    // others.
    drawLineInt(-2000000000, 7, 2000000000, 7, row.pixels.data(), 40, 30, 255);
    EXPECT_EQ(row.count(), 37);
    Canvas diagonal(40, 30);
    drawLineInt(-2000000000, -2000000000, 2000000000, 2000000000, diagonal.pixels.data(), 40, 30,
                255);
    EXPECT_EQ(diagonal.count(), 27);
    for (int k = 1; k < 28; ++k) EXPECT_EQ(diagonal.at(k, k), 255);
    Canvas steep(40, 30);
    drawLineInt(10, -2000000000, 12, 2000000000, steep.pixels.data(), 40, 30, 255);
    EXPECT_EQ(steep.count(), 27);
}

TEST(Drawing, CircleMatchesTheDecisionVariableLoop) {
    struct Case {
        int cx, cy, r;
    } cases[] = {{15, 12, 0}, {15, 12, 1},  {15, 12, 5},  {15, 12, 9},
                 {2, 3, 7},   {30, 20, 12}, {15, 12, -3}, {-40, 12, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.cx) + "," + std::to_string(k.cy) + " r " +
                     std::to_string(k.r));
        Canvas c(32, 24);
        drawCircle(k.cx, k.cy, k.r, c.pixels.data(), 32, 24, 255);
        EXPECT_EQ(c.pixels, referenceCircle(32, 24, k.cx, k.cy, k.r).pixels);
    }
}

std::string printed(int mask) {
    testing::internal::CaptureStdout();
    printMask5x5(mask);
    return testing::internal::GetCapturedStdout();
}

TEST(PrintMask5x5, PrintsTheMaskItsBitsAndTheRebuiltValue) {
    EXPECT_EQ(printed(1),
              "              1 mask\n\nMask:\n00000\n00000\n00000\n00000\n00001\n              1 "
              "nmask\n");
    // Bit 24 is the top left cell, bit 12 the centre and bit 0 the bottom right. Bit 25 has no
    // cell, so it shows in the mask value but is missing from the rebuilt one: 50335747 - 33554432
    // = 16781315.
    const int mask = (1 << 25) | (1 << 24) | (1 << 12) | 3;
    EXPECT_EQ(printed(mask),
              "       50335747 mask\n\nMask:\n10000\n00000\n00100\n00000\n00011\n       16781315 "
              "nmask\n");
}

}  // namespace
