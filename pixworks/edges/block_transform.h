#pragma once

#include <vector>

#include "Matrix.h"

// The line projection of a float image by merging quadrants (ccanny2b).
// The transform image is tiled into square blocks of side S from its
// top-left corner; in a block, row k is the projection of the block's
// pixels along direction theta_k = (k * pi + 0.5) / S radians (theta near 0:
// strips along the image columns, so a vertical line peaks in row 0, a
// horizontal one near S / 2) and column b is an offset bin across it. A
// pixel displaced by (dx, dy) from the block's centre (right, down) lands
// near bin S / 2 + (dy sin theta - dx cos theta) / sqrt(2). Each pass merges
// the four quadrants of every 2S x 2S block, doubling directions and bins;
// a row's total is kept.
//
// States: empty, set up (side 1, or 2 with doubling), after j passes (side
// doubled j times), released (as empty; setup may follow). Calling order:
// setup, then at most `log2Side` passes (no checks), read image(), release.
// One object belongs to one thread.
class BlockTransform {
public:
    // n = 1 << log2Side (0 .. 30, unchecked). The transform image becomes
    // pH x pW, the source's rows and columns rounded up to multiples of n,
    // zeros beyond the copied source; with `doubling` 2pH x 2pW with every
    // source element in a 2 x 2 cell group, side 2. The source is not kept.
    void setup(const Matrix<float>& source, int log2Side, bool doubling);
    // One merging pass over the whole image, then the side doubles. Returns
    // whether the new side differs from the image's column count.
    bool apply();
    // Frees the tables, the quadrant rows and the image.
    void release();

    const Matrix<float>& image() const { return transformed; }
    int side() const { return blockSide; }

private:
    // The starting bins of the four quadrants' rows for each of the 2s
    // directions of the next pass.
    void computeOffsets(int s);

    std::vector<float> topLeft, topRight, bottomLeft, bottomRight;
    std::vector<float> quadrantCells;  // a pass's quadrant rows, kept for the next pass
    int blockSide = 0;
    Matrix<float> transformed;
};
