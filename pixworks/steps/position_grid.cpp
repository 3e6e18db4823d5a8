/*
 * Sorts positions into a square grid over their bounding box with a counting sort, so a box query
 * reads only the cells between its corners. assign sets the origin and scales before it calls row
 * and column, which read them both while the cells are filled and in later queries.
 */
#include "position_grid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMostSide = 256;

// The cell of a coordinate: non-decreasing in it, so a range of
// coordinates maps into the range of its ends' cells.
int cellOf(double v, double origin, double perCell, int count) {
    const double t = (v - origin) * perCell;
    // Negated so that NaN, which fails every comparison, lands in cell 0.
    if (!(t > 0)) return 0;
    // The largest coordinate gives about t = count, one past the last cell.
    if (t >= count) return count - 1;
    return static_cast<int>(t);
}

}  // namespace

void PositionGrid::assign(const std::vector<Position>& positions) {
    largest = 0;
    double right = 0, top = 0;
    double left = 0, bottom = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        const double x = positions[i].x, y = positions[i].y;
        left = i == 0 ? x : std::min(left, x);
        right = i == 0 ? x : std::max(right, x);
        bottom = i == 0 ? y : std::min(bottom, y);
        top = i == 0 ? y : std::max(top, y);
        largest = std::max({largest, std::fabs(x), std::fabs(y)});
    }
    // About two positions a cell.
    const int side = std::clamp(static_cast<int>(std::sqrt(positions.size() / 2.0)), 1, kMostSide);
    columns = rows = side;
    gridLeft = left;
    gridBottom = bottom;
    // A box without width gets scale 0, which puts every position in column 0.
    perColumn = right > left ? columns / (right - left) : 0;
    perRow = top > bottom ? rows / (top - bottom) : 0;
    start.assign(static_cast<size_t>(columns) * rows + 1, 0);
    // Counts sit one place up: cells holding 2, 0, 1 become offsets 0, 2, 2, 3.
    for (const Position& p : positions) ++start[row(p.y) * columns + column(p.x) + 1];
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    cells.resize(positions.size());
    fill.assign(start.begin(), start.end() - 1);
    for (const Position& p : positions) cells[fill[row(p.y) * columns + column(p.x)]++] = p;
}

int PositionGrid::column(double x) const { return cellOf(x, gridLeft, perColumn, columns); }
int PositionGrid::row(double y) const { return cellOf(y, gridBottom, perRow, rows); }
