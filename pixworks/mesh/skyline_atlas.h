#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle of an atlas: its top-left texel and its size.
struct AtlasRegion {
    int32_t x = -1;
    int32_t y = -1;
    int32_t width = 0;
    int32_t height = 0;
};

// The tree's one atlas packer: hands out rectangles of a width x height atlas
// by the skyline bottom-left rule, keeping a border of one texel free all
// round. Every region it returns has exactly the requested size, lies inside
// the border (x, y >= 1; x + width, y + height <= the side - 1) and overlaps
// no region returned before; the first region of an empty atlas lies at
// (1, 1). A request that finds no place returns (-1, -1, 0, 0) and leaves the
// atlas as it was. It only hands out rectangles: the image is the caller's.
// One thread at a time.
class SkylineAtlas {
public:
    // An empty atlas; sides below 3 hold nothing.
    SkylineAtlas(int32_t width, int32_t height);

    // A free region of width x height texels (both at least 1), or
    // (-1, -1, 0, 0): among the places on the skyline, the one whose top is
    // lowest, then the one that leaves the least free area under it, then the
    // leftmost.
    AtlasRegion getRegion(int32_t width, int32_t height);

    // The texels handed out so far.
    int64_t placedArea() const { return placed; }

private:
    // One step of the skyline: the columns x to x + width - 1 are taken from
    // the top down to row y - 1.
    struct Step {
        int32_t x;
        int32_t y;
        int32_t width;
    };

    // The top of a region of `width` columns whose left edge is that of step
    // `first` (it must end inside the border), and the free area it would
    // leave under itself; false, as soon as it is known, when the top would
    // lie below row `limit`.
    bool fitAt(size_t first, int32_t width, int32_t limit, int32_t& top, int64_t& waste) const;
    // Raises the skyline over the region.
    void raise(size_t first, const AtlasRegion& region);

    int32_t atlasWidth;
    int32_t atlasHeight;
    std::vector<Step> skyline;
    int64_t placed = 0;
};
