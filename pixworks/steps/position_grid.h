#pragma once

#include <cstdint>
#include <vector>

// Float positions on a grid of cells over their bounding box, looked
// through by box.
class PositionGrid {
public:
    struct Position {
        float x, y;
    };

    // Replaces every position held.
    void assign(const std::vector<Position>& positions);
    // Whether `accept` takes a position held within left .. right and
    // bottom .. top (the bounds included, coordinates taken in double); it
    // may also be asked about positions outside (about every one when a
    // bound is not a number).
    template <class Accept>
    bool anyInBox(double left, double right, double bottom, double top, Accept accept) const;
    // The largest magnitude of a coordinate held (0 for none).
    double largestMagnitude() const { return largest; }

private:
    int column(double x) const;
    int row(double y) const;

    int columns = 0, rows = 0;
    double gridLeft = 0, gridBottom = 0, perColumn = 0, perRow = 0;
    std::vector<int32_t> start;  // columns x rows + 1 offsets into cells
    std::vector<Position> cells;
    std::vector<int32_t> fill;  // scratch of assign
    double largest = 0;
};

template <class Accept>
bool PositionGrid::anyInBox(double left, double right, double bottom, double top,
                            Accept accept) const {
    if (cells.empty()) return false;
    int c0 = 0, c1 = columns - 1, r0 = 0, r1 = rows - 1;
    // Cells are non-decreasing in the coordinate, so the box's positions
    // lie in the cells of its corners.
    if (left <= right && bottom <= top) {
        c0 = column(left);
        c1 = column(right);
        r0 = row(bottom);
        r1 = row(top);
    }
    for (int j = r0; j <= r1; ++j) {
        const int rowStart = j * columns;
        for (int k = start[rowStart + c0], end = start[rowStart + c1 + 1]; k < end; ++k)
            if (accept(cells[k])) return true;
    }
    return false;
}
