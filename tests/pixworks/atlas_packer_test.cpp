// The skyline packer: the first region at (1, 1), exact sizes inside the
// one-texel border, no overlap, and (-1, -1, 0, 0) once full, on a table of
// requests and on seeded random sequences.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "skyline_atlas.h"

namespace {

// The right and bottom ends are exclusive, so regions that merely touch do not overlap: with {1,
// 1, 6, 4} and {7, 1, 6, 2}, b.x < a.x + a.width becomes 7 < 7 and is false.
bool overlap(const AtlasRegion& a, const AtlasRegion& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// All four fields must match, so a half-filled refusal counts as a placement and then fails the
// size or border checks.
bool failed(const AtlasRegion& r) {
    return r.x == -1 && r.y == -1 && r.width == 0 && r.height == 0;
}

// Every region has its size, keeps the border and overlaps no other.
void expect_sound(const std::vector<AtlasRegion>& regions, int32_t side) {
    for (size_t i = 0; i < regions.size(); ++i) {
        const AtlasRegion& r = regions[i];
        EXPECT_GE(r.x, 1) << i;
        EXPECT_GE(r.y, 1) << i;
        // The sum is the exclusive end, so it may equal side - 1 while the last texel used is side
        // - 2. With side 10, a region 8 wide at x 1 ends at 9 and leaves column 9 free.
        EXPECT_LE(r.x + r.width, side - 1) << i;
        EXPECT_LE(r.y + r.height, side - 1) << i;
        // Comparing with earlier regions only visits each pair once and keeps a region from being
        // compared with itself.
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(r, regions[j])) << i << " and " << j;
    }
}

}  // namespace

TEST(SkylineAtlas, PlacesBottomLeftWithinTheBorderAndFailsWhenFull) {
    struct Request {
        int32_t width, height;
        AtlasRegion expected;
    };
    const struct {
        const char* name;
        int32_t side;
        // The requests of a case run in order on one atlas, so each expected place depends on
        // those before it. After {6, 4}, {6, 2} and {6, 6} the tops are 5, 3 and 7; the next {6,
        // 2} goes to the lowest, at (7, 3).
        std::vector<Request> requests;
    } cases[] = {
        {"the first region at (1, 1)", 2048, {{1862, 1862, {1, 1, 1862, 1862}}}},
        {"the whole inside", 10, {{8, 8, {1, 1, 8, 8}}, {1, 1, {-1, -1, 0, 0}}}},
        {"one texel too wide", 10, {{9, 1, {-1, -1, 0, 0}}, {8, 1, {1, 1, 8, 1}}}},
        {"one texel too high", 10, {{1, 9, {-1, -1, 0, 0}}}},
        {"side by side, then on the lower top",
         20,
         {{6, 4, {1, 1, 6, 4}},
          {6, 2, {7, 1, 6, 2}},
          {6, 6, {13, 1, 6, 6}},
          {6, 2, {7, 3, 6, 2}},
          {12, 3, {1, 5, 12, 3}}}},
        {"a request across steps takes their highest top",
         12,
         {{3, 5, {1, 1, 3, 5}},
          {3, 1, {4, 1, 3, 1}},
          {5, 1, {4, 2, 5, 1}},
          {10, 2, {1, 6, 10, 2}}}},
        {"the lowest top, not the leftmost place",
         16,
         {{4, 6, {1, 1, 4, 6}}, {4, 2, {5, 1, 4, 2}}, {6, 6, {9, 1, 6, 6}}, {4, 4, {5, 3, 4, 4}}}},
        {"zero and negative sizes are refused",
         16,
         {{0, 3, {-1, -1, 0, 0}}, {3, -1, {-1, -1, 0, 0}}}},
        {"an atlas too small to hold anything", 2, {{1, 1, {-1, -1, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkylineAtlas atlas(c.side, c.side);
        int64_t area = 0;
        for (size_t i = 0; i < c.requests.size(); ++i) {
            const Request& q = c.requests[i];
            const AtlasRegion r = atlas.getRegion(q.width, q.height);
            EXPECT_EQ(r.x, q.expected.x) << "request " << i;
            EXPECT_EQ(r.y, q.expected.y) << "request " << i;
            EXPECT_EQ(r.width, q.expected.width) << "request " << i;
            EXPECT_EQ(r.height, q.expected.height) << "request " << i;
            // A refused request has size 0 x 0 and adds nothing, so the sum must equal what the
            // atlas reports as placed. It is widened before multiplying.
            area += static_cast<int64_t>(r.width) * r.height;
        }
        EXPECT_EQ(atlas.placedArea(), area);
    }
}

TEST(SkylineAtlas, RandomSequencesNeverOverlapKeepTheBorderAndFailCleanly) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const int32_t side = std::uniform_int_distribution<int32_t>(8, 300)(random);
        // Half the side is never more than the inside: side 8 gives at most 4 against 6 free
        // texels. The first request therefore has to fit, which the checks on placed[0] rely on.
        const int32_t largest = std::uniform_int_distribution<int32_t>(1, side / 2)(random);
        std::uniform_int_distribution<int32_t> size(1, largest);
        SkylineAtlas atlas(side, side);
        std::vector<AtlasRegion> placed;
        int failures = 0;
        // Until 20 requests in a row found no place, every one of a size that
        // fitted before would no longer fit either.
        for (int request = 0; request < 5000 && failures < 20; ++request) {
            const int32_t w = size(random), h = size(random);
            const AtlasRegion r = atlas.getRegion(w, h);
            if (failed(r)) {
                ++failures;
                continue;
            }
            // Only refusals in a row count, since a large request may fail while smaller ones
            // still find gaps.
            failures = 0;
            ASSERT_EQ(r.width, w);
            ASSERT_EQ(r.height, h);
            placed.push_back(r);
        }
        expect_sound(placed, side);
        ASSERT_FALSE(placed.empty());
        EXPECT_EQ(placed[0].x, 1);
        EXPECT_EQ(placed[0].y, 1);
        int64_t area = 0;
        for (const AtlasRegion& r : placed) area += static_cast<int64_t>(r.width) * r.height;
        EXPECT_EQ(atlas.placedArea(), area);
        EXPECT_LE(area, static_cast<int64_t>(side - 2) * (side - 2));
        // The inside is side - 2 wide, so this request has to be refused however full the atlas
        // is.
        EXPECT_TRUE(failed(atlas.getRegion(side - 1, 1))) << "wider than the inside";
    }
}

TEST(SkylineAtlas, FillsWithUnitSquaresToTheLastTexel) {
    SkylineAtlas atlas(12, 12);
    std::vector<AtlasRegion> placed;
    // A side of 12 leaves 10 x 10 texels inside the border, exactly one for each request. A
    // refusal among them would have x = -1 and fail expect_sound.
    for (int i = 0; i < 100; ++i) placed.push_back(atlas.getRegion(1, 1));
    expect_sound(placed, 12);
    EXPECT_EQ(atlas.placedArea(), 100);
    EXPECT_TRUE(failed(atlas.getRegion(1, 1)));
    EXPECT_EQ(atlas.placedArea(), 100) << "a failed request leaves the atlas as it was";
}
