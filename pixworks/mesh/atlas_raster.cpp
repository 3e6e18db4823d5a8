/*
 * Paints flat-coloured triangles into a square RGB image and then spreads their colours into the
 * empty pixels around them. The float rasteriser and the fixed-point block rasteriser both sample
 * at integer pixel positions, but differ on edges and winding: the first skips pixels on an edge
 * and paints one winding, the second gives edge pixels to one side and paints both. Growing takes
 * its idea of painted pixels from the image bytes alone, so it has to run after the triangles are
 * in, and a pixel painted pure black counts as empty there.
 */
#include "atlas_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool finite(const Point2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float min3(float a, float b, float c) { return std::min(a, std::min(b, c)); }
float max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }

// A bound of the box, truncated toward zero and kept within 0 to side - 1.
int32_t box_bound(float value, int32_t side) {
    // The clamp comes before the cast, so huge floats never reach the integer conversion. With
    // side 8, -0.7 gives 0, 3.9 gives 3 and 50 gives 7.
    return static_cast<int32_t>(std::min(std::max(value, 0.0f), static_cast<float>(side - 1)));
}

// Checks no bounds: callers pass x and y already limited to 0 to side - 1. The offset is computed
// in size_t because 3 * side * side can exceed 32 bits.
void set_pixel(uint8_t* image, int32_t side, int32_t x, int32_t y, const uint8_t rgb[3]) {
    std::memcpy(
        image + (static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)) * 3,
        rgb, 3);
}

// floor(value / 16) and ceil(value / 16) of a 28.4 coordinate.
int64_t floor16(int64_t value) { return value >= 0 ? value / 16 : -((-value + 15) / 16); }
// Integer division truncates toward zero, so negative values need the rounding in floor16:
// floor16(-17) is -2, and ceil16(17) is therefore 2.
int64_t ceil16(int64_t value) { return -floor16(-value); }

// One edge of a triangle in 28.4 fixed point, from corner (x, y) along
// (dx, dy); at a pixel position (px, py) the value is
// dx (16 py - y) - dy (16 px - x), plus 1 for a top or a left edge, so that
// "> 0" takes in the pixels exactly on those edges.
struct FixedEdge {
    // Members are initialised in this order, and bias reads dx and dy, so it must stay last.
    int64_t x, y, dx, dy, bias;

    FixedEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
        : x(x0), y(y0), dx(x1 - x0), dy(y1 - y0), bias(dy < 0 || (dy == 0 && dx > 0) ? 1 : 0) {}

    int64_t at(int64_t px, int64_t py) const {
        return dx * (16 * py - y) - dy * (16 * px - x) + bias;
    }
};

}  // namespace

void rasterTriangle(const Point2f& a, const Point2f& b, const Point2f& c, uint8_t* image,
                    int32_t side, const uint8_t rgb[3]) {
    if (side < 1 || !finite(a) || !finite(b) || !finite(c)) return;
    const float minX = min3(a.x, b.x, c.x), maxX = max3(a.x, b.x, c.x);
    const float minY = min3(a.y, b.y, c.y), maxY = max3(a.y, b.y, c.y);
    // Bounds are truncated, so a maximum of -0.5 still maps to column 0; only from -1 down is the
    // box outside. Without this test, clamping would pull an outside box onto the border pixels.
    const float beyond = static_cast<float>(side);
    // A box whose truncated bounds hold no column or row of the image.
    if (maxX <= -1.0f || maxY <= -1.0f || minX >= beyond || minY >= beyond) return;
    const int32_t x0 = box_bound(minX, side), x1 = box_bound(maxX, side);
    const int32_t y0 = box_bound(minY, side), y1 = box_bound(maxY, side);
    const float dyAB = a.y - b.y, dxAB = a.x - b.x;
    const float dyBC = b.y - c.y, dxBC = b.x - c.x;
    const float dyCA = c.y - a.y, dxCA = c.x - a.x;
    for (int32_t y = y0; y <= y1; ++y) {
        const float Y = static_cast<float>(y);
        // These products depend only on the row, so they are computed once per row. Regrouping the
        // terms could change the float rounding and with it which pixels near an edge are painted.
        const float rowA = (Y - a.y) * dxAB, rowB = (Y - b.y) * dxBC, rowC = (Y - c.y) * dxCA;
        for (int32_t x = x0; x <= x1; ++x) {
            const float X = static_cast<float>(x);
            const float e0 = (a.x - X) * dyAB + rowA;
            const float e1 = (b.x - X) * dyBC + rowB;
            const float e2 = (c.x - X) * dyCA + rowC;
            // For a (0, 0), b (0, 4), c (4, 0), pixel (1, 1) gives 4, 8 and 4 and is painted,
            // while (2, 2) has e1 = 0 and is not. Swapping two corners flips the signs, so a
            // caller that doesn't know the winding has to draw both.
            if (e0 > 0.0f && e1 > 0.0f && e2 > 0.0f) set_pixel(image, side, x, y, rgb);
        }
    }
}

void growPainted(uint8_t* image, int32_t side, int passes) {
    // Below three pixels a side there is no pixel inside the outermost ring to grow into.
    if (side < 3) return;
    const size_t width = static_cast<size_t>(side);
    std::vector<uint8_t> painted(width * width);
    for (size_t i = 0; i < painted.size(); ++i)
        painted[i] = (image[3 * i] | image[3 * i + 1] | image[3 * i + 2]) != 0 ? 1 : 0;
    // Per column, whether rows y - 1 to y + 1 hold a painted pixel; then per
    // pixel whether it is empty with a painted neighbour.
    std::vector<uint8_t> column(width), frontier(width);
    struct Grown {
        size_t at;
        uint8_t rgb[3];
    };
    // Results wait here until the scan ends, so a pass reads only the state before it and grows by
    // one ring at most.
    std::vector<Grown> grown;
    for (int pass = 0; pass < passes; ++pass) {
        grown.clear();
        for (size_t y = 1; y + 1 < width; ++y) {
            const uint8_t* up = &painted[(y - 1) * width];
            const uint8_t* row = up + width;
            const uint8_t* down = row + width;
            for (size_t x = 0; x < width; ++x) column[x] = up[x] | row[x] | down[x];
            // The three columns include the pixel itself, and & ~row[x] removes those already
            // painted. The flags are 0 or 1, so the result is too.
            for (size_t x = 1; x + 1 < width; ++x)
                frontier[x] =
                    static_cast<uint8_t>((column[x - 1] | column[x] | column[x + 1]) & ~row[x]);
            for (size_t x = 1; x + 1 < width; ++x) {
                if (!(frontier[x] & 1)) continue;
                unsigned sum[3] = {0, 0, 0};
                unsigned count = 0;
                for (size_t ny = y - 1; ny <= y + 1; ++ny) {
                    for (size_t nx = x - 1; nx <= x + 1; ++nx) {
                        const size_t at = ny * width + nx;
                        if (!painted[at]) continue;
                        ++count;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += image[3 * at + static_cast<size_t>(k)];
                    }
                }
                // A frontier pixel has at least one painted neighbour, so count is not 0.
                const float reciprocal = 1.0f / static_cast<float>(count);
                Grown g{y * width + x, {}};
                for (int k = 0; k < 3; ++k)
                    g.rgb[k] = static_cast<uint8_t>(static_cast<float>(sum[k]) * reciprocal);
                grown.push_back(g);
            }
        }
        for (const Grown& g : grown) {
            std::memcpy(image + 3 * g.at, g.rgb, 3);
            // Truncation can turn a mean black: (1, 0, 0) and (0, 1, 0) average 0.5 and give (0,
            // 0, 0). Such a pixel stays empty and may be tried again in the next pass.
            painted[g.at] = (g.rgb[0] | g.rgb[1] | g.rgb[2]) != 0 ? 1 : 0;
        }
    }
}

void rasterTriangleBlocks(const Point2f& a, const Point2f& b, const Point2f& c, uint8_t* image,
                          int32_t side, const uint8_t rgb[3]) {
    // At this limit 28.4 coordinates reach 2^30, their differences 2^31 and the products below
    // 2^62, which int64_t holds.
    constexpr float kLimit = 67108864.0f;  // 2^26 pixels
    for (const Point2f* p : {&a, &b, &c}) {
        if (!finite(*p) || std::fabs(p->x) > kLimit || std::fabs(p->y) > kLimit) return;
    }
    if (side < 1) return;
    int64_t px[3], py[3];
    const Point2f* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        px[k] = std::llround(corners[k]->x * 16.0);
        py[k] = std::llround(corners[k]->y * 16.0);
    }
    // One winding for both: the interior lies where every edge value is positive.
    const int64_t area = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    // Tested after rounding, so a thin triangle whose corners collapse onto one line in sixteenths
    // paints nothing.
    if (area == 0) return;
    if (area < 0) {
        std::swap(px[1], px[2]);
        std::swap(py[1], py[2]);
    }
    // Built after the swap, because both the sign test and the top-left bias assume positive area.
    const FixedEdge edges[3] = {FixedEdge(px[0], py[0], px[1], py[1]),
                                FixedEdge(px[1], py[1], px[2], py[2]),
                                FixedEdge(px[2], py[2], px[0], py[0])};
    const int64_t last = side - 1;
    // Only integer positions within the corners' extent count: from 17/16 to 47/16 that is column
    // 2 alone. When no position lies between, the lower bound exceeds the upper and the pixel
    // loops run zero times.
    const int64_t x0 = std::max<int64_t>(0, ceil16(std::min({px[0], px[1], px[2]})));
    const int64_t x1 = std::min(last, floor16(std::max({px[0], px[1], px[2]})));
    const int64_t y0 = std::max<int64_t>(0, ceil16(std::min({py[0], py[1], py[2]})));
    const int64_t y1 = std::min(last, floor16(std::max({py[0], py[1], py[2]})));
    constexpr int64_t kBlock = 8;
    // Blocks start at multiples of 8, so y0 = 13 begins at 8 and top cuts the block back to 13.
    for (int64_t by = y0 - y0 % kBlock; by <= y1; by += kBlock) {
        const int64_t top = std::max(by, y0), bottom = std::min(by + kBlock - 1, y1);
        for (int64_t bx = x0 - x0 % kBlock; bx <= x1; bx += kBlock) {
            const int64_t left = std::max(bx, x0), right = std::min(bx + kBlock - 1, x1);
            bool whole = true, outside = false;
            // An edge value is linear in x and y, so its sign at the four corners of the cut block
            // bounds the whole block: four positive means all pixels inside that edge, none
            // positive means all outside it.
            for (const FixedEdge& e : edges) {
                const int inside = (e.at(left, top) > 0) + (e.at(right, top) > 0) +
                                   (e.at(left, bottom) > 0) + (e.at(right, bottom) > 0);
                whole = whole && inside == 4;
                outside = outside || inside == 0;
            }
            if (outside) continue;
            for (int64_t y = top; y <= bottom; ++y) {
                for (int64_t x = left; x <= right; ++x) {
                    if (whole ||
                        (edges[0].at(x, y) > 0 && edges[1].at(x, y) > 0 && edges[2].at(x, y) > 0)) {
                        set_pixel(image, side, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  rgb);
                    }
                }
            }
        }
    }
}
