/*
 * Sets up the scratch grid for vertex matching and reduces two one-way matches to the pairs both
 * directions agree on. configure must run again when the frame size changes, since the row count
 * depends on it. matchFrames picks the transform or the descriptor matcher by config.video.
 */
#include "VertexMatcher.h"

#include <algorithm>

#include "matrix_algebra.h"
#include "truncate_toward_zero.h"

namespace {

// Portrait frames get more grid rows at the same scale, up to this many.
constexpr int kMostGridRows = 8 * VertexMatcher::kGridSide;

}  // namespace

VertexMatcher::VertexMatcher(const MatchSettings& settings) { configure(settings); }

void VertexMatcher::configure(const MatchSettings& settings) {
    config = settings;
    // For dataX 1079 and dataY 1919 the scaled height is about 341.02, giving 342 rows. Landscape
    // frames fall below kGridSide and are raised to it.
    const int32_t rows = truncateTowardZero(static_cast<float>(config.dataY + 1) * cellScale()) + 1;
    gridRows = std::clamp(rows, kGridSide, kMostGridRows);
    // usedCells holds indices into the current grid, so it must be emptied before the grid is
    // resized.
    releaseCells();
    cellGrid.assign(static_cast<size_t>(gridRows) * kGridSide, std::vector<int32_t>());
}

float VertexMatcher::cellScale() const {
    const float extent = static_cast<float>(config.dataX + 1) + 1.0f;
    return static_cast<float>(192.0 / (static_cast<double>(extent) + 0.001));
}

void VertexMatcher::releaseCells() {
    for (int32_t cell : usedCells) cellGrid[cell].clear();
    usedCells.clear();
}

int VertexMatcher::matchFrames(const RegFrame& a, const RegFrame& b, std::vector<int32_t>& out,
                               const Matrix<float>& T) {
    std::vector<int32_t> forward;
    std::vector<int32_t> backward;
    if (config.video != 0) {
        if (T.data == nullptr || T.rows != 3 || T.cols != 3) throw "matchFrames: the transform is not 3 x 3";
        // The first argument decides the indexing: backward has an entry per vertex of b, forward
        // one per vertex of a. Mapping b into a needs the inverse.
        matchByTransform(b, a, backward, T);
        matchByTransform(a, b, forward, inverse(T));
    } else {
        matchByDescriptor(a, b, forward);
        matchByDescriptor(b, a, backward);
    }
    int count = 0;
    for (int32_t& partner : forward) {
        const int32_t i = static_cast<int32_t>(&partner - forward.data());
        if (partner >= 0 && backward[partner] == i) {
            ++count;
        } else {
            partner = -1;
        }
    }
    // Written last, so a throw above leaves the caller's vector untouched.
    out = std::move(forward);
    return count;
}
