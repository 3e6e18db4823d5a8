/*
 * Fills each output pixel by mapping its position through T and blending the four source pixels
 * around the result. The output must be a different matrix from the source, which is still read
 * while the output is written.
 */
#include "warp_bilinear.h"

#include "point_mapping.h"
#include "truncate_toward_zero.h"

void warpBilinear(Matrix<float>& out, const Matrix<float>& src, const Matrix<float>& T) {
    applyHomography(T, Point2f{0.0f, 0.0f});  // refuses a T of the wrong shape before out changes
    out.resize(src.rows, src.cols);
    // Exclusive bounds: with 10 columns ix ends at 7, so ix + 1 stays inside the row.
    const int lastColumn = src.cols - 2;
    const int lastRow = src.rows - 2;
    for (int y = 0; y < src.rows; ++y) {
        for (int x = 0; x < src.cols; ++x) {
            const Point2f p =
                applyHomography(T, Point2f{static_cast<float>(x), static_cast<float>(y)});
            const int32_t ix = truncateTowardZero(p.x);
            const int32_t iy = truncateTowardZero(p.y);
            if (ix < 0 || iy < 0 || ix >= lastColumn || iy >= lastRow) continue;
            const double fx = p.x - static_cast<float>(ix);
            const double fy = p.y - static_cast<float>(iy);
            const double below = src[iy + 1][ix + 1] * fx + src[iy + 1][ix] * (1.0 - fx);
            // Blends along x in both rows first, then along y.
            const double above = src[iy][ix + 1] * fx + src[iy][ix] * (1.0 - fx);
            out[y][x] = static_cast<float>(below * fy + above * (1.0 - fy));
        }
    }
}
