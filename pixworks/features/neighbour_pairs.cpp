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

// Makes room for `more` entries after the `used` first of `v` and gives
// where they go.
int* room(std::vector<int>& v, std::size_t used, std::size_t more) {
    if (used + more > v.size()) v.resize(std::max(v.size() * 2, used + more));
    return v.data() + used;
}

}  // namespace

void findNeighbourPairs(const std::vector<float>& xy, int width, int height,
                        std::vector<IndexPair>& pairs) {
    NeighbourSearch search;
    search.pairs(xy, width, height, pairs);
}

void NeighbourSearch::pairs(const std::vector<float>& xy, int width, int height,
                            std::vector<IndexPair>& out) {
    lists(xy, width, height, pairLists);
    out.clear();
    const int n = static_cast<int>(xy.size() / 2);
    for (int i = 0; i < n; ++i) {
        for (int k = pairLists.start[i]; k < pairLists.start[i + 1]; ++k) {
            if (pairLists.indices[k] > i) out.emplace_back(i, pairLists.indices[k]);
        }
    }
}

// Point i and a stored point j pair when j lies in one of the eight cells
// around i's or in i's own and closer than s (close), or in the cells two
// and three away while i or, with i stored, j has fewer than three close
// ones (far). The lists are made in three passes: each point's close
// points; then, point by point in index order, every point y names the
// lists that y joins (a stream), and holds those neighbours that do not
// name y's list themselves (points outside the grid, and far points with
// enough close ones around a point with too few); last, a count by list
// places the stream and the held neighbours ordered by value, so that
// each list receives its neighbours ascending.
void NeighbourSearch::lists(const std::vector<float>& xy, int width, int height, Lists& out,
                            const int32_t* names) {
    const int n = static_cast<int>(xy.size() / 2);
    if (n == 0 || width <= 0 || height <= 0) {
        out.start.assign(n == 0 ? 0 : static_cast<std::size_t>(n) + 1, 0);
        out.indices.clear();
        return;
    }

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

    const int* entries = grid.indices.data();
    const float* xs = grid.xs.data();
    const float* ys = grid.ys.data();

    // Close points, those in the grid cell by cell (so that the cells each
    // searches lie together in memory), then those outside.
    order.clear();
    for (int k = 0; k < stored; ++k) order.push_back(entries[k]);
    for (int i = 0; i < n; ++i) {
        if (searches[i] && cell[i] < 0) order.push_back(i);
    }
    closeBegin.resize(n);
    near.assign(n, 0);
    std::size_t closeUsed = 0;
    for (const int i : order) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        const int cx = column[i], cy = row[i];
        std::size_t entriesNear = 0;
        for (int rr = cy - 1; rr <= cy + 1; ++rr)
            entriesNear += grid.last(cx + 1, rr) - grid.first(cx - 1, rr);
        int* to = room(closeOnes, closeUsed, entriesNear);
        int* const first = to;
        for (int rr = cy - 1; rr <= cy + 1; ++rr) {
            for (int k = grid.first(cx - 1, rr), last = grid.last(cx + 1, rr); k < last; ++k) {
                const int j = entries[k];
                const float dx = x - xs[k], dy = y - ys[k];
                *to = j;
                to += (j != i) & (dx * dx + dy * dy < threshold);
            }
        }
        closeBegin[i] = static_cast<int>(closeUsed);
        near[i] = static_cast<int>(to - first);
        closeUsed += to - first;
    }
    // The stream, and the neighbours held per point.
    few.resize(n);
    for (int i = 0; i < n; ++i) few[i] = near[i] < 3;
    streamEnds.assign(n, 0);
    heldBegin.assign(n + 1, 0);
    std::size_t streamUsed = 0, heldUsed = 0;
    for (int y = 0; y < n; ++y) {
        if (searches[y]) {
            const int inGrid = cell[y] >= 0;
            const int* close = closeOnes.data() + closeBegin[y];
            int* named = room(stream, streamUsed, near[y]);
            std::copy(close, close + near[y], named);
            streamUsed += near[y];
            if (!inGrid) {
                int* held = room(heldOnes, heldUsed, near[y]);
                std::copy(close, close + near[y], held);
                heldUsed += near[y];
            }
            if (few[y]) {
                const int cx = column[y], cy = row[y];
                const std::size_t most = grid.last(cx + 3, cy + 3) - grid.first(cx - 3, cy - 3);
                int* toStream = room(stream, streamUsed, most);
                int* toHeld = room(heldOnes, heldUsed, most);
                int* const streamFirst = toStream;
                int* const heldFirst = toHeld;
                auto far = [&](int first, int last) {
                    for (int k = first; k < last; ++k) {
                        const int j = entries[k];
                        *toStream++ = j;
                        *toHeld = j;
                        toHeld += !(inGrid & few[j]);  // else j names y's list itself
                    }
                };
                for (int rr = cy - 3; rr <= cy + 3; ++rr) {
                    if (std::abs(rr - cy) >= 2) {
                        far(grid.first(cx - 3, rr), grid.last(cx + 3, rr));
                    } else {
                        far(grid.first(cx - 3, rr), grid.last(cx - 2, rr));
                        far(grid.first(cx + 2, rr), grid.last(cx + 3, rr));
                    }
                }
                streamUsed += toStream - streamFirst;
                heldUsed += toHeld - heldFirst;
            }
        }
        streamEnds[y] = static_cast<int>(streamUsed);
        heldBegin[y + 1] = static_cast<int>(heldUsed);
    }
    // Each list's length: what the stream names it and what it holds.
    out.start.assign(static_cast<std::size_t>(n) + 1, 0);
    int* const listStart = out.start.data();
    for (std::size_t k = 0; k < streamUsed; ++k) ++listStart[stream[k] + 1];
    for (int i = 0; i < n; ++i) listStart[i + 1] += listStart[i] + heldBegin[i + 1] - heldBegin[i];
    out.indices.resize(listStart[n]);
    // The held neighbours by value: heldBy lists, per neighbour, the points
    // that hold it.
    heldStart.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t k = 0; k < heldUsed; ++k) ++heldStart[heldOnes[k] + 1];
    for (int i = 0; i < n; ++i) heldStart[i + 1] += heldStart[i];
    heldBy.resize(heldUsed);
    fill.assign(heldStart.begin(), heldStart.end() - 1);
    for (int y = 0; y < n; ++y) {
        for (int k = heldBegin[y]; k < heldBegin[y + 1]; ++k) heldBy[fill[heldOnes[k]]++] = y;
    }
    // Each neighbour y in turn joins the lists it names and those that hold it.
    int* const indices = out.indices.data();
    fill.assign(out.start.begin(), out.start.end() - 1);
    int* const next = fill.data();
    for (int y = 0, k = 0; y < n; ++y) {
        const int name = names != nullptr ? names[y] : y;
        for (const int end = streamEnds[y]; k < end; ++k) indices[next[stream[k]]++] = name;
        for (int h = heldStart[y]; h < heldStart[y + 1]; ++h) indices[next[heldBy[h]]++] = name;
    }
}
