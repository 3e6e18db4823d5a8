/*
 * Finds a horizontal offset per pixel by trying 225 shifts of b against a: squared differences go
 * into one reused cost image, which is smoothed and compared with the running minimum. The
 * vertical index i takes part in the search but is not recorded, and out is written after the last
 * shift.
 */
#include "horizontal_shift_map.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "box_filters.h"

namespace {

// Largest shift each way and also the width of the skipped border, which keeps the shifted reads
// inside b.
constexpr int kReach = 7;
constexpr int kSmoothings = 20;

void fillWith(Matrix<float>& m, float v) {
    std::fill(m.data, m.data + static_cast<int64_t>(m.rows) * m.cols, v);
}

}  // namespace

// One accumulator at a time: each shift's smoothed differences update the
// running best, in the order a scan over all 225 would visit them.
void horizontalShiftMap(const Matrix<float>& a, const Matrix<float>& b, Matrix<float>& out) {
    if (b.rows != a.rows || b.cols != a.cols || out.rows != a.rows || out.cols != a.cols)
        throw std::string("horizontalShiftMap: the images differ in size");
    const int rows = a.rows;
    const int cols = a.cols;
    if (rows <= 2 * kReach || cols <= 2 * kReach) return;
    Matrix<float> best(rows, cols);
    Matrix<float> bestJ(rows, cols);
    fillWith(best, 100000.0f);
    fillWith(bestJ, static_cast<float>(kReach));
    Matrix<float> accumulator(rows, cols);
    for (int i = 0; i <= 2 * kReach; ++i) {
        for (int j = 0; j <= 2 * kReach; ++j) {
            // Clears the border too, since smoothing the previous shift may have spread values
            // into it.
            fillWith(accumulator, 0.0f);
            for (int y = kReach; y < rows - kReach; ++y) {
                const float* av = a[y];
                // Row 0 of b at y = 7, i = 0, and row rows - 1 at y = rows - 8, i = 14.
                const float* bv = b[y + i - kReach] + (j - kReach);
                float* acc = accumulator[y];
                for (int x = kReach; x < cols - kReach; ++x) {
                    const float d = av[x] - bv[x];
                    acc[x] = d * d;
                }
            }
            for (int k = 0; k < kSmoothings; ++k) lowPass(accumulator, 3);
            for (int y = kReach; y < rows - kReach; ++y) {
                const float* acc = accumulator[y];
                float* bv = best[y];
                float* jv = bestJ[y];
                for (int x = kReach; x < cols - kReach; ++x) {
                    // A NaN cost compares false and never wins.
                    if (acc[x] < bv[x]) {
                        bv[x] = acc[x];
                        jv[x] = static_cast<float>(j);
                    }
                }
            }
        }
    }
    // For j = 9, a shift of 2 columns, the code is 90.
    for (int y = kReach; y < rows - kReach; ++y)
        for (int x = kReach; x < cols - kReach; ++x) out[y][x] = 10.0f * bestJ[y][x];
}
