#include "neighbour_pairs.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncated cell coordinate of a float position (coordinate × 1/s), or
// false when it lies so far outside 0 .. limit - 1 (or is not a number) that
// no cell within three of it is in the grid.
bool cellCoordinate(float scaled, int limit, int& cell) {
    if (!(scaled > -8.0f && scaled < static_cast<float>(limit) + 8.0f)) return false;
    cell = static_cast<int>(scaled);
    return true;
}

// Point indices grouped by cell, ascending within each cell.
struct Grid {
    int columns = 0;
    int rows = 0;
    std::vector<int> start;  // cells + 1 offsets into indices
    std::vector<int> indices;

    bool inside(int column, int row) const {
        return column >= 0 && column < columns && row >= 0 && row < rows;
    }
    const int* begin(int column, int row) const {
        return indices.data() + start[row * columns + column];
    }
    const int* end(int column, int row) const {
        return indices.data() + start[row * columns + column + 1];
    }
};

// Sorts pairs of indices below n by (first, second) and drops repeats: the
// seconds grouped by first, then each short group sorted.
void sortWithoutRepeats(std::vector<IndexPair>& pairs, int n) {
    std::vector<int> start(static_cast<std::size_t>(n) + 1, 0);
    for (const IndexPair& p : pairs) ++start[p.first + 1];
    for (int i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<int32_t> seconds(pairs.size());
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const IndexPair& p : pairs) seconds[fill[p.first]++] = p.second;
    pairs.clear();
    for (int i = 0; i < n; ++i) {
        int32_t* const first = seconds.data() + start[i];
        int32_t* last = seconds.data() + start[i + 1];
        std::sort(first, last);
        last = std::unique(first, last);
        for (const int32_t* j = first; j != last; ++j) pairs.emplace_back(i, *j);
    }
}

}  // namespace

void findNeighbourPairs(const std::vector<float>& xy, int width, int height,
                        std::vector<IndexPair>& pairs) {
    pairs.clear();
    const int n = static_cast<int>(xy.size() / 2);
    if (n == 0 || width <= 0 || height <= 0) return;

    const float r = 1.0f / std::sqrt(static_cast<float>(n) * 0.6666667f);
    const float s = std::sqrt(static_cast<float>(static_cast<long long>(width) * height)) * r;
    const float inv = 1.0f / s;
    const float threshold = s * s;
    Grid grid;
    grid.columns = static_cast<int>(std::ceil(static_cast<float>(width) * inv));
    grid.rows = static_cast<int>(std::ceil(static_cast<float>(height) * inv));
    const long long cells = static_cast<long long>(grid.columns) * grid.rows;
    if (cells > (1LL << 27)) throw "findNeighbourPairs: grid too large";

    // Home cell of every point; -1 for points not stored in the grid.
    std::vector<int> column(n), row(n), cell(n, -1);
    std::vector<char> searches(n, 0);
    grid.start.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (int i = 0; i < n; ++i) {
        if (!cellCoordinate(xy[2 * i] * inv, grid.columns, column[i]) ||
            !cellCoordinate(xy[2 * i + 1] * inv, grid.rows, row[i]))
            continue;
        searches[i] = 1;
        if (grid.inside(column[i], row[i])) {
            cell[i] = row[i] * grid.columns + column[i];
            ++grid.start[cell[i] + 1];
        }
    }
    for (long long c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
    grid.indices.resize(grid.start[cells]);
    std::vector<int> fill(grid.start.begin(), grid.start.end() - 1);
    for (int i = 0; i < n; ++i)
        if (cell[i] >= 0) grid.indices[fill[cell[i]]++] = i;

    auto addPair = [&pairs](int i, int j) { pairs.emplace_back(std::min(i, j), std::max(i, j)); };
    for (int i = 0; i < n; ++i) {
        if (!searches[i]) continue;
        const float x = xy[2 * i], y = xy[2 * i + 1];
        const int cx = column[i], cy = row[i];
        int near = 0;
        for (int rr = cy - 1; rr <= cy + 1; ++rr)
            for (int cc = cx - 1; cc <= cx + 1; ++cc) {
                if (!grid.inside(cc, rr)) continue;
                for (const int* j = grid.begin(cc, rr); j != grid.end(cc, rr); ++j) {
                    if (*j == i) continue;
                    const float dx = x - xy[2 * *j], dy = y - xy[2 * *j + 1];
                    if (dx * dx + dy * dy < threshold) {
                        addPair(i, *j);
                        ++near;
                    }
                }
            }
        if (near >= 3) continue;
        for (int rr = cy - 3; rr <= cy + 3; ++rr)
            for (int cc = cx - 3; cc <= cx + 3; ++cc) {
                if ((std::abs(rr - cy) < 2 && std::abs(cc - cx) < 2) || !grid.inside(cc, rr))
                    continue;
                for (const int* j = grid.begin(cc, rr); j != grid.end(cc, rr); ++j)
                    if (*j != i) addPair(i, *j);
            }
    }
    sortWithoutRepeats(pairs, n);
}
