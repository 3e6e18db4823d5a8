/*
 * Packs rectangles against a skyline, a list of steps ordered left to right that together cover
 * the columns 1 to atlasWidth - 2. getRegion tries the left edge of each step through fitAt, keeps
 * the best place and has raise rewrite the steps under it. Free area left below a placed region is
 * lost, because only the skyline is remembered.
 */
#include "skyline_atlas.h"

#include <algorithm>

SkylineAtlas::SkylineAtlas(int32_t width, int32_t height) : atlasWidth(width), atlasHeight(height) {
    // An 8 x 8 atlas starts as {1, 1, 6}; with a smaller side than 3 the list stays empty and
    // getRegion finds nothing.
    if (width >= 3 && height >= 3) skyline.push_back({1, 1, width - 2});
}

bool SkylineAtlas::fitAt(size_t first, int32_t width, int32_t limit, int32_t& top,
                         int64_t& waste) const {
    const int32_t left = skyline[first].x;
    const int32_t right = left + width;
    top = 0;
    int64_t filled = 0;  // the sum of the steps' heights over the covered columns
    for (size_t i = first; i < skyline.size() && skyline[i].x < right; ++i) {
        if (skyline[i].y > limit) return false;
        const int32_t covered = std::min(skyline[i].x + skyline[i].width, right) - skyline[i].x;
        top = std::max(top, skyline[i].y);
        filled += static_cast<int64_t>(skyline[i].y) * covered;
    }
    // Steps at rows 1 and 4 covering 2 and 3 columns give top 4, filled 2 + 12 = 14 and waste 4 *
    // 5 - 14 = 6.
    waste = static_cast<int64_t>(top) * width - filled;
    return true;
}

AtlasRegion SkylineAtlas::getRegion(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || height > atlasHeight - 2) return {};
    size_t best = skyline.size();
    // Also the limit handed to fitAt, so it only falls as better places turn up. Atlas height 8
    // and request height 3 give 4: rows 4 to 6, with row 7 as border.
    int32_t bestTop = atlasHeight - 1 - height;  // the highest top that still fits
    int64_t bestWaste = 0;
    for (size_t i = 0; i < skyline.size(); ++i) {
        // Places further right cross the border.
        if (skyline[i].x + static_cast<int64_t>(width) > atlasWidth - 1) break;
        int32_t top;
        int64_t waste;
        if (!fitAt(i, width, bestTop, top, waste)) continue;
        // The first fit must count even when its top equals the starting limit; after that the
        // strict comparisons leave ties to the leftmost place.
        if (best == skyline.size() || top < bestTop || (top == bestTop && waste < bestWaste)) {
            best = i;
            bestTop = top;
            bestWaste = waste;
        }
    }
    if (best == skyline.size()) return {};
    AtlasRegion region{skyline[best].x, bestTop, width, height};
    raise(best, region);
    placed += static_cast<int64_t>(width) * height;
    return region;
}

void SkylineAtlas::raise(size_t first, const AtlasRegion& region) {
    const int32_t right = region.x + region.width;
    const Step raised{region.x, region.y + region.height, region.width};
    // The steps under the region go; one that reaches beyond its right edge
    // keeps what lies beyond.
    size_t end = first;
    while (end < skyline.size() && skyline[end].x + skyline[end].width <= right) ++end;
    if (end < skyline.size() && skyline[end].x < right) {
        // The width is cut before x moves, as it needs the old x: with right = 5, {3, 2, 6}
        // becomes {5, 2, 4}.
        skyline[end].width -= right - skyline[end].x;
        skyline[end].x = right;
    }
    const auto at = skyline.begin() + static_cast<std::ptrdiff_t>(first);
    // No step was swallowed when the first one is wider than the region; the raised step then goes
    // in before its remainder.
    if (end > first) {
        skyline[first] = raised;
        skyline.erase(at + 1, skyline.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        skyline.insert(at, raised);
    }
    // Neighbours of one height become one step.
    if (first + 1 < skyline.size() && skyline[first + 1].y == raised.y) {
        skyline[first].width += skyline[first + 1].width;
        skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    }
    // The right neighbour is merged first, so the width added here is already complete.
    if (first > 0 && skyline[first - 1].y == raised.y) {
        skyline[first - 1].width += skyline[first].width;
        skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(first));
    }
}
