/*
 * Samples a frame's central disc into a square grid, replaces the grid with a scaled line
 * projection of its edges, and paints the result back over the frame. The three functions share
 * that grid in this order. Sampling and drawing use inverse mappings, so a change of scale in one
 * needs the same change in the other.
 */
#include "disc_resampling.h"

#include <cmath>

#include "block_transform.h"
#include "canny.h"

namespace {

constexpr int kCentre = kDiscGridSide / 2;
constexpr float kDiscBound = 15876.0f;  // 126^2
constexpr double kCell = 0.00390625;    // 1 / 256
// 2^8 must stay equal to kDiscGridSide.
constexpr int kLog2Side = 8;
constexpr int kPasses = 8;

// Throws a string literal, so only a handler for const char* (or a catch-all) receives it, not one
// for std::exception.
void requireGrid(bool made) {
    if (!made) throw "ccanny2b: no memory for the 256 x 256 grid";
}

}  // namespace

void sampleCentralDisc(const Matrix<float>& picture, Matrix<float>& grid) {
    requireGrid(grid.resize(kDiscGridSide, kDiscGridSide));
    const int width = picture.cols, height = picture.rows;
    const float right = static_cast<float>(width), bottom = static_cast<float>(height);
    for (int j = 0; j < kDiscGridSide; ++j) {
        const float dj = static_cast<float>(j - kCentre);
        const float y = static_cast<float>(height * (j * kCell));
        for (int i = 0; i < kDiscGridSide; ++i) {
            const float di = static_cast<float>(i - kCentre);
            if (!(di * di + dj * dj < kDiscBound)) continue;
            const float x = static_cast<float>(height * kCell * (i - kCentre) + width * 0.5);
            // A frame narrower than its height does not cover the square: W = 100, H = 256, i = 28
            // gives x = -50, which must not become an index.
            if (0.0f < x && x < right && 0.0f < y && y < bottom)
                grid[j][i] = picture[static_cast<int>(y)][static_cast<int>(x)];
        }
    }
}

void projectDiscEdges(Matrix<float>& grid) {
    Matrix<float> edges(kDiscGridSide, kDiscGridSide);
    requireGrid(edges.isValid());
    Canny(grid, edges, 200.0, 200.0, 3);
    BlockTransform transform;
    transform.setup(edges, kLog2Side, false);
    for (int pass = 0; pass < kPasses; ++pass) transform.apply();
    grid = transform.image();
    transform.release();
    // The mean becomes 64. An edge-free disc sums to 0: its zeros stay.
    const float sum = grid.sum();
    // 1.5258789e-05 is 1 / 65536, so the divisor is the mean: a sum of 131072 gives mean 2 and
    // factor 32.
    float factor = sum > 0.0f ? (1.0f / (sum * 1.5258789e-05f)) * 64.0f : 0.0f;
    // A tiny positive sum can overflow the reciprocal to infinity.
    if (!std::isfinite(factor)) factor = 0.0f;
    const int count = grid.getSize();
    for (int i = 0; i < count; ++i) grid.data[i] *= factor;
}

void drawOverCentralSquare(const Matrix<float>& grid, Matrix<float>& picture) {
    const int width = picture.cols, height = picture.rows;
    const float side = static_cast<float>(kDiscGridSide);
    for (int y = 0; y < height; ++y) {
        const float v = static_cast<float>((y - height * 0.5) / height * 256.0 + 128.0);
        // Row y = 0 maps to exactly 0 and is left undrawn. Testing the rounded float keeps the
        // truncated index within 0 .. 255.
        if (!(0.0f < v && v < side)) continue;
        const float* cells = grid[static_cast<int>(v)];
        float* row = picture[y];
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>((x - width * 0.5) / height * 256.0 + 128.0);
            if (0.0f < u && u < side) row[x] = cells[static_cast<int>(u)];
        }
    }
}
