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

// Empty cells around the image grid on every side: a searching point's cell
// lies within 7 cells of the grid and its search reaches 3 cells further.
constexpr int kPad = 11;

// Point indices grouped by cell, ascending within each cell, beside their
// positions. The cells of a row are consecutive, so the entries of several
// neighbouring cells of one row form one range.
struct Grid {
    int columns = 0;  // of the image grid
    int rows = 0;
    int stride = 0;           // columns + 2 kPad
    std::vector<int>& start;  // padded cells + 1 offsets into the entries
    std::vector<int>& indices;
    std::vector<float>& xs;
    std::vector<float>& ys;

    bool inside(int column, int row) const {
        return column >= 0 && column < columns && row >= 0 && row < rows;
    }
    long long cellOf(int column, int row) const {
        return static_cast<long long>(row + kPad) * stride + column + kPad;
    }
    // The entries of the cells column0 .. column1 of a row.
    int first(int column0, int row) const { return start[cellOf(column0, row)]; }
    int last(int column1, int row) const { return start[cellOf(column1, row) + 1]; }
};

// (min(i, j), max(i, j)) without branches: which is lower is unpredictable.
IndexPair orderedPair(int i, int j) {
    const int lower = j < i ? j : i;
    return IndexPair(lower, lower ^ i ^ j);
}

// Writes the pairs of `in` to `out` ordered by the member `Key` (below n),
// keeping the order of pairs with equal keys; `next` ends as the end of each
// key's pairs in `out`.
template <int32_t IndexPair::*Key>
void countingSort(const IndexPair* in, std::size_t count, std::vector<IndexPair>& out, int n,
                  std::vector<int>& next) {
    next.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t k = 0; k < count; ++k) ++next[in[k].*Key + 1];
    for (int i = 0; i < n; ++i) next[i + 1] += next[i];
    out.resize(count);
    for (std::size_t k = 0; k < count; ++k) out[next[in[k].*Key]++] = in[k];
}

}  // namespace

void findNeighbourPairs(const std::vector<float>& xy, int width, int height,
                        std::vector<IndexPair>& pairs) {
    NeighbourSearch search;
    search.pairs(xy, width, height, pairs);
}

void NeighbourSearch::pairs(const std::vector<float>& xy, int width, int height,
                            std::vector<IndexPair>& out) {
    sortFound(xy, width, height, out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void NeighbourSearch::sortFound(const std::vector<float>& xy, int width, int height,
                                std::vector<IndexPair>& out) {
    if (!collect(xy, width, height)) {
        out.clear();
        return;
    }
    const int n = static_cast<int>(xy.size() / 2);
    countingSort<&IndexPair::second>(found.data(), foundCount, bySecond, n, secondEnds);
    countingSort<&IndexPair::first>(bySecond.data(), bySecond.size(), out, n, firstEnds);
}

void NeighbourSearch::lists(const std::vector<float>& xy, int width, int height, Lists& out) {
    sortFound(xy, width, height, sorted);
    const int n = static_cast<int>(xy.size() / 2);
    out.start.assign(n == 0 ? 0 : static_cast<std::size_t>(n) + 1, 0);
    if (n == 0) {
        out.indices.clear();
        return;
    }
    // No pair is found twice, so the lists of points 0 .. i hold as many
    // entries as there are pairs with first or second up to i.
    if (!sorted.empty()) {
        for (int i = 0; i < n; ++i) out.start[i + 1] = firstEnds[i] + secondEnds[i];
    }
    // In pair order each list receives its lower neighbours ascending, then
    // its higher ones ascending.
    fill.assign(out.start.begin(), out.start.end() - 1);
    out.indices.resize(sorted.size() * 2);
    for (const IndexPair& p : sorted) {
        out.indices[fill[p.first]++] = p.second;
        out.indices[fill[p.second]++] = p.first;
    }
}

bool NeighbourSearch::collect(const std::vector<float>& xy, int width, int height) {
    foundCount = 0;
    const int n = static_cast<int>(xy.size() / 2);
    if (n == 0 || width <= 0 || height <= 0) return false;

    const float r = 1.0f / std::sqrt(static_cast<float>(n) * 0.6666667f);
    const float s = std::sqrt(static_cast<float>(static_cast<long long>(width) * height)) * r;
    const float inv = 1.0f / s;
    const float threshold = s * s;
    Grid grid{0, 0, 0, start, cellIndices, xs, ys};
    grid.columns = static_cast<int>(std::ceil(static_cast<float>(width) * inv));
    grid.rows = static_cast<int>(std::ceil(static_cast<float>(height) * inv));
    const long long cells = static_cast<long long>(grid.columns) * grid.rows;
    if (cells > (1LL << 27)) throw "findNeighbourPairs: grid too large";
    grid.stride = grid.columns + 2 * kPad;
    const long long paddedCells = static_cast<long long>(grid.stride) * (grid.rows + 2 * kPad);

    // Home cell of every point; -1 for points not stored in the grid.
    column.resize(n);
    row.resize(n);
    cell.assign(n, -1);
    searches.assign(n, 0);
    grid.start.assign(static_cast<std::size_t>(paddedCells) + 1, 0);
    for (int i = 0; i < n; ++i) {
        if (!cellCoordinate(xy[2 * i] * inv, grid.columns, column[i]) ||
            !cellCoordinate(xy[2 * i + 1] * inv, grid.rows, row[i]))
            continue;
        searches[i] = 1;
        if (grid.inside(column[i], row[i])) {
            cell[i] = grid.cellOf(column[i], row[i]);
            ++grid.start[cell[i] + 1];
        }
    }
    for (long long c = 0; c < paddedCells; ++c) grid.start[c + 1] += grid.start[c];
    const int stored = grid.start[paddedCells];
    grid.indices.resize(stored);
    grid.xs.resize(stored);
    grid.ys.resize(stored);
    fill.assign(grid.start.begin(), grid.start.end() - 1);
    for (int i = 0; i < n; ++i) {
        if (cell[i] < 0) continue;
        const int k = fill[cell[i]]++;
        grid.indices[k] = i;
        grid.xs[k] = xy[2 * i];
        grid.ys[k] = xy[2 * i + 1];
    }

    // Pairs are written at `out` without checks, after room for every
    // entry of the cells searched; close tests pass without branches.
    auto room = [this](IndexPair* out, std::size_t more) {
        const std::size_t used = static_cast<std::size_t>(out - found.data());
        if (used + more > found.size()) found.resize(std::max(found.size() * 2, used + more));
        return found.data() + used;
    };
    IndexPair* out = found.data();
    const int* entries = grid.indices.data();
    const float* xs = grid.xs.data();
    const float* ys = grid.ys.data();
    // The points that search, those in the grid cell by cell (so that the
    // cells each searches lie together in memory), then those outside.
    order.clear();
    for (int k = 0; k < stored; ++k) order.push_back(entries[k]);
    for (int i = 0; i < n; ++i) {
        if (searches[i] && cell[i] < 0) order.push_back(i);
    }
    // Close pairs: a point in the grid meets every higher stored point once
    // and counts for both; a point outside meets all, counting for itself.
    near.assign(n, 0);
    int* nearCount = near.data();
    for (const int i : order) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        const int cx = column[i], cy = row[i];
        const int stored = cell[i] >= 0;
        const int lowest = stored ? i + 1 : 0;
        std::size_t entriesNear = 0;
        for (int rr = cy - 1; rr <= cy + 1; ++rr)
            entriesNear += grid.last(cx + 1, rr) - grid.first(cx - 1, rr);
        out = room(out, entriesNear);
        int own = 0;
        for (int rr = cy - 1; rr <= cy + 1; ++rr) {
            for (int k = grid.first(cx - 1, rr), last = grid.last(cx + 1, rr); k < last; ++k) {
                const int j = entries[k];
                const float dx = x - xs[k], dy = y - ys[k];
                const int close = (j >= lowest) & (dx * dx + dy * dy < threshold);
                *out = orderedPair(i, j);
                out += close;
                own += close;
                nearCount[j] += close & stored;
            }
        }
        // j differs from i, so i's count is added once at the end.
        nearCount[i] += own;
    }
    // A point is never among the cells two and three away from its own. A
    // point in the grid leaves a lower one out that pairs with it from its
    // own ring.
    int inGrid = 0;
    auto pairAll = [&](int i, int first, int last) {
        for (int k = first; k < last; ++k) {
            const int j = entries[k];
            *out = orderedPair(i, j);
            out += !(inGrid & (j < i) & (nearCount[j] < 3));
        }
    };
    for (const int i : order) {
        if (near[i] >= 3) continue;
        const int cx = column[i], cy = row[i];
        inGrid = cell[i] >= 0;
        out = room(out, grid.last(cx + 3, cy + 3) - grid.first(cx - 3, cy - 3));
        for (int rr = cy - 3; rr <= cy + 3; ++rr) {
            if (std::abs(rr - cy) >= 2) {
                pairAll(i, grid.first(cx - 3, rr), grid.last(cx + 3, rr));
            } else {
                pairAll(i, grid.first(cx - 3, rr), grid.last(cx - 2, rr));
                pairAll(i, grid.first(cx + 2, rr), grid.last(cx + 3, rr));
            }
        }
    }
    foundCount = static_cast<std::size_t>(out - found.data());
    return true;
}
