// The atlas raster: which pixels a triangle paints (windings, edges, zero
// area, the image's bounds), the four growing passes against a plain
// copy-per-pass reference, and the block rasteriser against a per-pixel
// fixed-point reference and the top-left rule.
#include "atlas_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A square image of three bytes a pixel, rows packed without padding, starting all black. Black
// stands for empty throughout these tests.
struct Image {
    explicit Image(int side) : side(side), bytes(static_cast<size_t>(side) * side * 3, 0) {}
    // Row-major offset without a bounds check, so x and y must lie in 0 to side - 1. With side 8,
    // pixel (2, 1) starts at byte (8 + 2) * 3 = 30.
    uint8_t* at(int x, int y) { return &bytes[(static_cast<size_t>(y) * side + x) * 3]; }
    // One channel above zero is enough, so a pixel painted with (0, 0, 0) cannot be told from an
    // untouched one.
    bool painted(int x, int y) { return (at(x, y)[0] | at(x, y)[1] | at(x, y)[2]) != 0; }
    Pixels paintedPixels() {
        Pixels found;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (painted(x, y)) found.insert({x, y});
        return found;
    }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        at(x, y)[0] = r;
        at(x, y)[1] = g;
        at(x, y)[2] = b;
    }
    int side;
    std::vector<uint8_t> bytes;
};

// The three channels differ and none is zero, so a painted pixel is seen as painted and a swapped
// channel order shows up.
const uint8_t kRed[3] = {200, 10, 20};

// The four passes as written: each reads a copy of the image before it.
void grow_reference(std::vector<uint8_t>& image, int side, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        // Neighbours are read from this copy and results go to image. Without it, a pixel filled
        // in this pass would feed the next one in the scan and colour would spread further than
        // one ring.
        std::vector<uint8_t> before = image;
        auto empty = [&](int x, int y) {
            const uint8_t* p = &before[(static_cast<size_t>(y) * side + x) * 3];
            return (p[0] | p[1] | p[2]) == 0;
        };
        // Stopping one pixel short of each side keeps the 3 x 3 neighbourhood within the image.
        // Border pixels are still read as neighbours but are not written.
        for (int y = 1; y <= side - 2; ++y) {
            for (int x = 1; x <= side - 2; ++x) {
                if (!empty(x, y)) continue;
                int n = 0, sum[3] = {0, 0, 0};
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // Empty neighbours are left out of the count as well as the sum, so they
                        // do not darken the mean.
                        if ((dx == 0 && dy == 0) || empty(x + dx, y + dy)) continue;
                        ++n;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += before[(static_cast<size_t>(y + dy) * side + x + dx) * 3 + k];
                    }
                }
                // With no painted neighbour the pixel stays empty, and the division by n below is
                // not reached with zero.
                if (n == 0) continue;
                for (int k = 0; k < 3; ++k) {
                    // The cast drops the fraction: a sum of 21 over two neighbours is 10.5 and is
                    // stored as 10. A mean below 1 in all channels is stored as black, so that
                    // pixel counts as empty in the next pass.
                    image[(static_cast<size_t>(y) * side + x) * 3 + k] = static_cast<uint8_t>(
                        static_cast<float>(sum[k]) * (1.0f / static_cast<float>(n)));
                }
            }
        }
    }
}

// The pixels a triangle covers in 28.4 fixed point with the top-left rule,
// pixel by pixel over the whole image.
Pixels fixed_point_reference(Point2f a, Point2f b, Point2f c, int side) {
    // Sixteen units make a pixel, so 1.5 becomes 24. Positions are rounded to the nearest unit
    // before any edge is tested, and all later arithmetic is exact in integers.
    long long x[3] = {std::llround(a.x * 16.0), std::llround(b.x * 16.0), std::llround(c.x * 16.0)};
    long long y[3] = {std::llround(a.y * 16.0), std::llround(b.y * 16.0), std::llround(c.y * 16.0)};
    // Twice the signed area, in squared fixed-point units; its sign gives the winding.
    const long long area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    Pixels covered;
    if (area == 0) return covered;
    // Exchanging two corners makes the area positive, so that for either winding the inside is
    // where all three edge values are positive.
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            bool inside = true;
            for (int e = 0; e < 3; ++e) {
                const int f = (e + 1) % 3;
                const long long dx = x[f] - x[e], dy = y[f] - y[e];
                // The sample is at the whole pixel position (16 * px, 16 * py), not at the pixel's
                // centre. The value is zero exactly on the edge.
                const long long value = dx * (16LL * py - y[e]) - dy * (16LL * px - x[e]);
                // With y growing downwards and a positive area, an edge going up is a left edge
                // and a level one going right is a top edge. Two triangles on opposite sides of a
                // shared edge run along it in opposite directions, so just one of them owns the
                // samples on it.
                const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                inside = inside && (value > 0 || (value == 0 && topLeft));
            }
            if (inside) covered.insert({px, py});
        }
    }
    return covered;
}

Pixels raster(Point2f a, Point2f b, Point2f c, int side = 16) {
    Image image(side);
    rasterTriangle(a, b, c, image.bytes.data(), side, kRed);
    return image.paintedPixels();
}

}  // namespace

TEST(RasterTriangle, PaintsTheStrictInteriorOfOneWindingAtIntegerPositions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The whole positions with x and y at least 1 and x + y below 5, since the long side of the
    // shifted triangle runs along x + y = 5. (1, 4) lies on that side and is left out.
    const Pixels corner6 = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 1}};
    const struct {
        const char* name;
        Point2f a, b, c;
        Pixels painted;
    } cases[] = {
        {"shifted half a pixel, the winding that paints",
         {0.5f, 0.5f},
         {0.5f, 4.5f},
         {4.5f, 0.5f},
         corner6},
        {"the other winding", {0.5f, 0.5f}, {4.5f, 0.5f}, {0.5f, 4.5f}, {}},
        {"pixels on the edges stay empty", {0, 0}, {0, 4}, {4, 0}, {{1, 1}, {1, 2}, {2, 1}}},
        {"zero area", {0, 0}, {2, 2}, {4, 4}, {}},
        {"a repeated corner", {1, 1}, {1, 1}, {5, 3}, {}},
        {"wholly left of the image", {-9, 1}, {-9, 9}, {-2, 1}, {}},
        {"wholly below the image", {1, 20}, {1, 30}, {9, 20}, {}},
        {"a corner that is not a number", {0, 0}, {nan, 4}, {4, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole sets catches extra pixels as well as missing ones.
        EXPECT_EQ(raster(c.a, c.b, c.c), c.painted);
    }
}

TEST(RasterTriangle, TheTwoCallsOfThePainterFillEveryWindingAlike) {
    const Point2f p[3] = {{1.5f, 2.25f}, {12.75f, 4.5f}, {5.5f, 13.5f}};
    // All six orders of three corners, three of each winding.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    Pixels first;
    for (const auto& o : orders) {
        Image image(16);
        // The two calls differ in their first two corners and so have opposite windings.
        // rasterTriangle paints one winding, so one call of the pair fills the triangle and the
        // other adds nothing, whichever order came in.
        rasterTriangle(p[o[1]], p[o[0]], p[o[2]], image.bytes.data(), 16, kRed);
        rasterTriangle(p[o[0]], p[o[1]], p[o[2]], image.bytes.data(), 16, kRed);
        const Pixels painted = image.paintedPixels();
        if (first.empty()) first = painted;
        EXPECT_EQ(painted, first);
        EXPECT_EQ(image.at(5, 6)[0], 200);
        EXPECT_EQ(image.at(5, 6)[2], 20);
    }
    // Guards against all six orders agreeing on an empty image; the triangle's area is about 58.8
    // pixels.
    EXPECT_GT(first.size(), 40u);
}

TEST(RasterTriangle, ATriangleLargerThanTheImageIsKeptWithinIt) {
    // The vector is exactly the image: a write outside it is caught under ASan.
    Image image(8);
    // The long side runs along x + y = 90, far beyond (7, 7), so all 8 x 8 pixels are inside.
    rasterTriangle({-10, -10}, {-10, 100}, {100, -10}, image.bytes.data(), 8, kRed);
    EXPECT_EQ(image.paintedPixels().size(), 64u);
    Image far(8);
    // The same with corners millions of pixels away, where the bounds must be cut to the image
    // before pixels are visited.
    rasterTriangle({-1e6f, -1e6f}, {-1e6f, 3e6f}, {3e6f, -1e6f}, far.bytes.data(), 8, kRed);
    EXPECT_EQ(far.paintedPixels().size(), 64u);
}

TEST(GrowPainted, GrowsOneRingAPassFromThePassBeforeAndKeepsTheBorder) {
    Image image(16);
    image.set(8, 8, 90, 60, 30);
    image.set(1, 1, 10, 20, 30);
    growPainted(image.bytes.data(), 16, 4);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            // A pass reaches all eight neighbours, so four passes make a square of 9 x 9 around
            // the seed, not a diamond.
            const bool nearCentre = std::max(std::abs(x - 8), std::abs(y - 8)) <= 4;
            // The tests for x and y at least 1 are needed because column 0 and row 0 are within
            // four of (1, 1) but must stay empty.
            const bool nearCorner = x >= 1 && y >= 1 && std::max(x - 1, y - 1) <= 4;
            EXPECT_EQ(image.painted(x, y), nearCentre || nearCorner);
            // Where the two squares meet, in columns and rows 4 and 5, colours may mix. Elsewhere
            // in the centre square, each mean is taken over equal values and stays 90.
            if (nearCentre && !nearCorner) {
                EXPECT_EQ(image.at(x, y)[0], 90);
            }
        }
    }
    for (int k = 0; k < 16; ++k) {
        EXPECT_FALSE(image.painted(0, k));
        EXPECT_FALSE(image.painted(k, 0));
    }
}

TEST(GrowPainted, TakesTheTruncatedMeanOfPaintedNeighboursAndAMeanOfBlackStaysEmpty) {
    Image image(8);
    image.set(2, 3, 1, 0, 0);
    image.set(4, 3, 0, 1, 0);
    image.set(2, 5, 10, 0, 0);
    image.set(4, 5, 0, 21, 255);
    // Pixel (3, 5) has two painted neighbours, (2, 5) and (4, 5): red 10 / 2 = 5, green 21 / 2 =
    // 10.5 cut to 10, blue 255 / 2 = 127.5 cut to 127.
    growPainted(image.bytes.data(), 8, 1);
    EXPECT_FALSE(image.painted(3, 3)) << "the mean of (1, 0, 0) and (0, 1, 0) truncates to black";
    const uint8_t* between = image.at(3, 5);
    EXPECT_EQ(between[0], 5);
    EXPECT_EQ(between[1], 10);
    EXPECT_EQ(between[2], 127);
    // (3, 3) was left black by the first call, so it still counts as empty and is filled again
    // here.
    growPainted(image.bytes.data(), 8, 1);
    // (3, 3) now sees five painted neighbours; it takes their mean.
    EXPECT_TRUE(image.painted(3, 3));
}

TEST(GrowPainted, MatchesTheCopyPerPassReferenceOnSeededImages) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Side 3 is the smallest with an inside, a single pixel whose neighbours are all on the
        // border.
        const int side = std::uniform_int_distribution<int>(3, 70)(random);
        std::vector<uint8_t> image(static_cast<size_t>(side) * side * 3, 0);
        std::uniform_int_distribution<int> byte(0, 255), chance(0, 99);
        for (size_t i = 0; i < image.size() / 3; ++i) {
            // About four pixels in a hundred are seeded, which leaves gaps for the passes to grow
            // into.
            if (chance(random) >= 4) continue;
            // Dim colours too, whose means can truncate to black.
            const int top = chance(random) < 30 ? 2 : 255;
            for (int k = 0; k < 3; ++k)
                image[3 * i + k] = static_cast<uint8_t>(byte(random) % (top + 1));
        }
        // Both versions must start from the same image, so the copy is taken before either runs.
        std::vector<uint8_t> expected = image;
        grow_reference(expected, side, 4);
        growPainted(image.data(), side, 4);
        EXPECT_EQ(image, expected);
    }
}

TEST(RasterTriangleBlocks, MatchesTheFixedPointReferenceWithTheTopLeftRule) {
    std::mt19937 random(7);
    const int side = 48;
    // The range reaches 8 pixels past each side of the 48-pixel image, so many triangles are cut
    // by its bounds.
    std::uniform_real_distribution<float> coordinate(-8.0f, 56.0f);
    std::uniform_int_distribution<int> grid(-2, 50);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("triangle " + std::to_string(i));
        Point2f p[3];
        for (Point2f& q : p) {
            // Every third triangle on whole pixels, so that edges pass through samples.
            q = i % 3 == 0
                    ? Point2f{static_cast<float>(grid(random)), static_cast<float>(grid(random))}
                    : Point2f{coordinate(random), coordinate(random)};
        }
        Image image(side);
        rasterTriangleBlocks(p[0], p[1], p[2], image.bytes.data(), side, kRed);
        EXPECT_EQ(image.paintedPixels(), fixed_point_reference(p[0], p[1], p[2], side));
        Image reversed(side);
        // Exchanging the last two corners reverses the winding. Comparing the bytes checks the
        // colour too, not just which pixels are painted.
        rasterTriangleBlocks(p[0], p[2], p[1], reversed.bytes.data(), side, kRed);
        EXPECT_EQ(reversed.bytes, image.bytes) << "either winding";
    }
}

TEST(RasterTriangleBlocks, TrianglesSharingAnEdgePaintEachPixelOnce) {
    // A fan of triangles around (20, 20) on whole and half pixels.
    const Point2f centre{20, 20};
    const Point2f ring[] = {{2, 2},   {20, 1.5f}, {38, 2}, {38.5f, 20},
                            {38, 38}, {20, 38},   {2, 38}, {2, 20}};
    const int side = 40;
    std::vector<int> count(static_cast<size_t>(side) * side, 0);
    for (size_t k = 0; k < 8; ++k) {
        // Each triangle gets an image of its own, because a pixel painted twice in a shared one
        // would look the same as one painted once.
        Image image(side);
        // The remainder closes the ring: the eighth triangle runs from ring[7] back to ring[0].
        rasterTriangleBlocks(centre, ring[k], ring[(k + 1) % 8], image.bytes.data(), side, kRed);
        for (const auto& p : image.paintedPixels())
            ++count[static_cast<size_t>(p.second) * side + p.first];
    }
    int covered = 0;
    for (int c : count) {
        // A count of 2 would mean that both neighbours claimed a sample on their shared edge.
        // Spokes such as (20, 20) to (38, 38) pass through whole pixels, so the case does occur.
        EXPECT_LE(c, 1);
        covered += c;
    }
    // The pixels strictly inside the octagon's hull of whole rows and columns 3 to 37.
    for (int y = 3; y <= 37; ++y)
        for (int x = 3; x <= 37; ++x)
            EXPECT_EQ(count[static_cast<size_t>(y) * side + x], 1) << x << ", " << y;
    EXPECT_GE(covered, 35 * 35);
}

TEST(RasterTriangleBlocks, CornersBeyondTheFixedPointRangeOrNotNumbersPaintNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each bad point is one corner of three; the other two are ordinary, and still nothing of the
    // triangle may be painted.
    for (const Point2f& far : {Point2f{1e9f, 0}, Point2f{0, -1e9f}, Point2f{nan, 3}}) {
        Image image(8);
        rasterTriangleBlocks({0, 0}, far, {7, 7}, image.bytes.data(), 8, kRed);
        EXPECT_TRUE(image.paintedPixels().empty());
    }
    Image image(8);
    // Corners outside the image but within the range are no reason to refuse: the long side runs
    // along x + y = 200, so every pixel is covered.
    rasterTriangleBlocks({-100, -100}, {-100, 300}, {300, -100}, image.bytes.data(), 8, kRed);
    EXPECT_EQ(image.paintedPixels().size(), 64u) << "kept within the image";
}
