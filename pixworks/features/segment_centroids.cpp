/*
 * Turns an image into a map of soft blobs placed at the centres of mid-sized patches that stand
 * out from their surroundings. The destination serves as the work map first: contrast values are
 * written into it, and growing a region overwrites its pixels, so the scan meets each region once.
 * The sums alone outlive that phase; the map is then cleared and becomes the output.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <iomanip>
#include <utility>

#include "ConsoleLine.h"
#include "box_filters.h"
#include "segments.h"

namespace {

constexpr float taken = 1000.0f;  // marks pixels without contrast, on the border or already grouped

struct RegionSums {
    float x = 0;
    float y = 0;
    float count = 0;
};

// Contrast to the middle of the 7 x 7 range where above 10, else `taken`.
void markContrast(const Matrix<float>& source, Matrix<float>& marks) {
    // The outer three rows and columns keep `taken`, the border growRegion relies on. An image
    // under 7 pixels either way yields no regions.
    for (int y = 3; y <= source.rows - 4; ++y)
        for (int x = 3; x <= source.cols - 4; ++x) {
            float low = source(x - 3, y - 3), high = low;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    low = std::min(low, source(x + dx, y + dy));
                    high = std::max(high, source(x + dx, y + dy));
                }
            // With a range of 20 to 60 the middle is 40: 55 is marked 15, 25 is marked -15, and 45
            // is only 5 away and becomes `taken`.
            const float v = source(x, y) - (low + high) * 0.5f;
            marks(x, y) = std::fabs(v) > 10.0f ? v : taken;
        }
}

// Breadth-first growth over the 8 neighbours of the start's sign class; the
// `taken` border stops it, so no bounds test is needed.
RegionSums growRegion(Matrix<float>& marks, int startX, int startY) {
    const bool negative = marks(startX, startY) < 0;
    RegionSums sums;
    std::deque<std::pair<int, int>> queue{{startX, startY}};
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        // Several neighbours can queue a pixel before its turn, so it is tested again here and
        // counted once.
        if (!(marks(x, y) < taken)) continue;
        sums.x += static_cast<float>(x);
        sums.y += static_cast<float>(y);
        sums.count += 1.0f;
        marks(x, y) = taken;
        for (int ny = y - 1; ny <= y + 1; ++ny)
            for (int nx = x - 1; nx <= x + 1; ++nx) {
                const float v = marks(nx, ny);
                if (v < taken && (v < 0) == negative) queue.emplace_back(nx, ny);
            }
    }
    return sums;
}

}  // namespace

void extractSegmentCentroids(const Matrix<float>& source, Matrix<float>& destination) {
    if (&destination == &source) throw "extractSegmentCentroids: destination is the source";
    if (!destination.resize(source.rows, source.cols))
        throw "extractSegmentCentroids: out of memory";
    destination = taken;
    markContrast(source, destination);

    std::vector<RegionSums> regions;
    for (int y = 0; y < source.rows; ++y)
        for (int x = 0; x < source.cols; ++x) {
            if (!(destination(x, y) < taken)) continue;
            const RegionSums sums = growRegion(destination, x, y);
            if (sums.count > 10 && sums.count < 400) regions.push_back(sums);
        }

    destination = 0.0f;
    ConsoleLine() << std::setw(15) << regions.size() << " segments.size()\n";
    // The average is truncated: 12 pixels with an x sum of 126 give 10.5, so column 10.
    for (const RegionSums& r : regions)
        destination(static_cast<int>(r.x / r.count), static_cast<int>(r.y / r.count)) = 40.0f;
    lowPass(destination, 3);
    lowPass(destination, 3);
}
