/*
 * Draws points, lines and circles into a caller's 16-bit image, clipped to its drawable window.
 * Every write goes through Image::put, which tests the window, so the drawing code may produce
 * coordinates outside it. Both line kinds also cut their index range to the window before looping:
 * the float line by bisection, the integer line by clamping offsets along its longer axis. Nothing
 * is kept between calls.
 */
#include "drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A view of the caller's pixels made for one call; it owns nothing.
struct Image {
    uint16_t* pixels;
    int width;
    int height;

    bool drawable(long long x, long long y) const {
        // A width of 10 allows x from 1 to 7. The long long arithmetic here and in put keeps
        // far-off coordinates and large images from overflowing an int.
        return x >= 1 && x < width - 2LL && y >= 1 && y < height - 2LL;
    }
    void put(long long x, long long y, uint16_t value) const {
        if (drawable(x, y)) pixels[x + y * static_cast<long long>(width)] = value;
    }
};

// Indices i in [0, n) at which the monotone position(i) lies in [1, limit):
// the half-open index range [first, last), found by bisection.
template <class Position>
void indexRange(Position position, long long n, double limit, long long& first, long long& last) {
    // Reads positions 0 and n - 1, so n must be at least 1. A constant position counts as rising
    // and yields either the whole range or an empty one.
    const bool rising = position(n - 1) >= position(0);
    // Needs a test that is false up to some index and true from there on; returns n when it is
    // never true.
    auto firstWhere = [&](auto test) {
        long long lo = 0, hi = n;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (test(position(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    if (rising) {
        first = firstWhere([](double v) { return v >= 1.0; });
        last = firstWhere([&](double v) { return v >= limit; });
    } else {
        // On a falling line the limit is crossed first. Positions 10, 8, 6, 4, 2 with limit 8 give
        // first = 2 and last = 5.
        first = firstWhere([&](double v) { return v < limit; });
        last = firstWhere([](double v) { return v < 1.0; });
    }
}

// The integer line stepped along its major axis: major offsets 0 .. length,
// minor offset ceil((2k|delta| - length) / (2 length)) towards the end.
// Only the offsets whose major coordinate lies in the window are visited.
void drawStepped(long long major0, long long minor0, long long length, long long minorDelta,
                 bool majorIsX, const Image& image, uint16_t value) {
    // A single point; the division by 2 * length below would fail for it.
    if (length == 0) {
        majorIsX ? image.put(major0, minor0, value) : image.put(minor0, major0, value);
        return;
    }
    const long long majorLimit = majorIsX ? image.width - 2LL : image.height - 2LL;
    // With major0 = -5, length 20 and a width of 10, k runs from 6 to 12, which is x from 1 to 7.
    // A line wholly outside gives kFirst > kLast and no steps.
    const long long kFirst = std::max(0LL, 1 - major0);
    const long long kLast = std::min(length, majorLimit - 1 - major0);
    const long long step = minorDelta > 0 ? 1 : -1;
    // k and the span can both come near 2^32, so their doubled product needs more than 64 bits.
    const __int128 span = minorDelta < 0 ? -static_cast<__int128>(minorDelta) : minorDelta;
    for (long long k = kFirst; k <= kLast; ++k) {
        const __int128 numerator = 2 * k * span - length;
        const __int128 denominator = 2 * static_cast<__int128>(length);
        __int128 offset = numerator / denominator;
        // Division truncates towards zero, which already rounds a negative numerator up; only a
        // positive remainder needs the extra one. Length 4 and delta 2 give offsets 0, 0, 1, 1, 2.
        if (numerator % denominator > 0) ++offset;  // ceiling
        const long long minor = minor0 + step * static_cast<long long>(offset);
        majorIsX ? image.put(major0 + k, minor, value) : image.put(minor, major0 + k, value);
    }
}

// The row-by-row case of drawLineInt: rows are the first coordinate.
void drawLineSteep(long long r0, long long c0, long long r1, long long c1, const Image& image,
                   uint16_t value) {
    // Makes the length non-negative and lets both end orders start from the same point, so they
    // round alike.
    if (r0 > r1) {
        std::swap(r0, r1);
        std::swap(c0, c1);
    }
    drawStepped(r0, c0, r1 - r0, c1 - c0, false, image, value);
}

}  // namespace

void setPixel(int x, int y, uint16_t* pixels, int width, int height, uint16_t value) {
    Image{pixels, width, height}.put(x, y, value);
}

void drawLine(float x0, float y0, float x1, float y1, uint16_t* pixels, int width, int height,
              uint16_t value) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const double length =
        std::max(std::fabs(static_cast<double>(dx)), std::fabs(static_cast<double>(dy)));
    // A bad x1 or an overflowing difference shows up in length. A not-a-number y1 can pass, but
    // indexRange then finds no index and nothing is drawn. The upper bound keeps the cast to int
    // defined.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(length) ||
        length >= 2147483648.0)
        return;
    const int n = static_cast<int>(length);
    if (n < 1) return;
    // As n is truncated, a step along the longer axis is at least 1 and below 2: from (2, 2) to
    // (4.5, 3), n is 2 and the points are (2, 2) and (3.25, 2.5).
    const float sx = dx / static_cast<float>(n);
    const float sy = dy / static_cast<float>(n);
    // Computed from i rather than accumulated, so bisection can ask for any index and gets the
    // value the drawing loop will use.
    auto px = [&](long long i) { return static_cast<double>(x0 + static_cast<float>(i) * sx); };
    auto py = [&](long long i) { return static_cast<double>(y0 + static_cast<float>(i) * sy); };
    long long xFirst, xLast, yFirst, yLast;
    indexRange(px, n, width - 2.0, xFirst, xLast);
    indexRange(py, n, height - 2.0, yFirst, yLast);
    const Image image{pixels, width, height};
    // A point is visible only where both index ranges overlap. Positions there are at least 1, so
    // truncation equals rounding down.
    for (long long i = std::max(xFirst, yFirst); i < std::min(xLast, yLast); ++i)
        image.put(static_cast<long long>(px(i)), static_cast<long long>(py(i)), value);
}

void drawLineInt(int x0, int y0, int x1, int y1, uint16_t* pixels, int width, int height,
                 uint16_t value) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // Widened first, since the difference of two ints can need 33 bits.
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    const Image image{pixels, width, height};
    if (std::llabs(dy) > dx) {
        drawLineSteep(y0, x0, y1, x1, image, value);
        return;
    }
    drawStepped(x0, y0, dx, dy, true, image, value);
}

void drawCircle(int cx, int cy, int r, uint16_t* pixels, int width, int height, uint16_t value) {
    const Image image{pixels, width, height};
    // A circle that misses the window entirely writes nothing (a negative r
    // writes at distance |r| + 1).
    const long long radius = std::llabs(static_cast<long long>(r)) + 1;
    if (cx + radius < 1 || cx - radius >= width - 2LL || cy + radius < 1 ||
        cy - radius >= height - 2LL)
        return;
    // d decides whether y drops in this step. For r = 3 it starts at -3, and the passes write
    // offsets (0, 3), (1, 2) and (2, 1) with their mirror images.
    long long x = 0, y = r, d = 3 - 2LL * r;
    for (;;) {
        long long next = y;
        if (d >= 0) {
            next = y - 1;
            d += 4 * (x - y) + 10;
        } else {
            d += 4 * x + 6;
        }
        // Uses the stepped value next, not y. Mirror images that coincide, as at x = 0, just write
        // the same value again.
        image.put(cx + x, cy + next, value);
        image.put(cx + x, cy - next, value);
        image.put(cx - x, cy + next, value);
        image.put(cx - x, cy - next, value);
        image.put(cx + next, cy + x, value);
        image.put(cx + next, cy - x, value);
        image.put(cx - next, cy + x, value);
        image.put(cx - next, cy - x, value);
        // Compares with y from before the step, after the writes, so the pass that reaches the
        // diagonal is still drawn. x grows every pass and y never does, so the loop ends.
        if (x >= y) return;
        ++x;
        y = next;
    }
}
