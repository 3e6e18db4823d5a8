#include "radius_neighbours.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "invariant.h"

namespace {

// Cell numbers on each axis stay below this in magnitude, so that three of
// them (and their neighbours) pack into 21 bits each.
constexpr double kCellLimit = 1 << 19;
// Cells a little larger than the radius: two points closer than the radius
// never lie more than one cell apart, whatever the quotients' rounding.
constexpr double kCellGrowth = 1.000001;

double distance(const Point3d& a, const Point3d& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool finitePoint(const Point3d& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

std::vector<std::vector<int32_t>> allPairs(const std::vector<Point3d>& points, int count,
                                           double radius) {
    std::vector<std::vector<int32_t>> lists(count);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (distance(points[i], points[j]) < radius) {
                lists[i].push_back(j);
                lists[j].push_back(i);
            }
    return lists;
}

int64_t cellKey(int64_t x, int64_t y, int64_t z) {
    const int64_t bias = static_cast<int64_t>(kCellLimit) + 1;
    return ((x + bias) << 42) | ((y + bias) << 21) | (z + bias);
}

}  // namespace

std::vector<std::vector<int32_t>> radiusNeighbours(const std::vector<Point3d>& points, int count,
                                                   double radius) {
    INVARIANT(count >= 0 && static_cast<size_t>(count) <= points.size());
    std::vector<std::vector<int32_t>> lists(count);
    if (!(radius > 0.0)) return lists;
    const double side = radius * kCellGrowth;

    // Cell of each finite point; points outside the packable range send the
    // search to the plain scan.
    std::vector<int64_t> cell(count, 0);
    std::vector<int64_t> coords(3 * static_cast<size_t>(count), 0);
    std::unordered_map<int64_t, std::vector<int32_t>> grid;
    for (int i = 0; i < count; ++i) {
        const Point3d& p = points[i];
        if (!finitePoint(p)) continue;
        const double c[3] = {std::floor(p.x / side), std::floor(p.y / side),
                             std::floor(p.z / side)};
        for (int a = 0; a < 3; ++a) {
            if (!(std::fabs(c[a]) < kCellLimit)) return allPairs(points, count, radius);
            coords[3 * i + a] = static_cast<int64_t>(c[a]);
        }
        cell[i] = cellKey(coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
        grid[cell[i]].push_back(i);
    }
    for (int i = 0; i < count; ++i) {
        if (!finitePoint(points[i])) continue;
        std::vector<int32_t>& list = lists[i];
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto found = grid.find(cellKey(coords[3 * i] + dx, coords[3 * i + 1] + dy,
                                                         coords[3 * i + 2] + dz));
                    if (found == grid.end()) continue;
                    for (int32_t j : found->second)
                        if (j != i && distance(points[i], points[j]) < radius) list.push_back(j);
                }
        std::sort(list.begin(), list.end());
    }
    return lists;
}
