#include "canny.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

#include "element_arith.h"
#include "require_block.h"
#include "sobel.h"

namespace {

// Edge-map cell values; the one-pixel frame holds kNoEdge.
constexpr std::uint8_t kCandidate = 0;
constexpr std::uint8_t kNoEdge = 1;
constexpr std::uint8_t kEdge = 2;

// A derivative as the integer the sector test uses.
template <typename T>
std::int64_t derivative_int(T v) {
    if constexpr (std::is_same_v<T, float>)
        return truncate_to<int>(v);
    else
        return v;
}

// L1 magnitude of one image row into m[1 .. cols]; m[0] and m[cols + 1] are 0.
template <typename T>
void magnitude_row(const T* gx, const T* gy, int cols, int* m) {
    m[0] = 0;
    m[cols + 1] = 0;
    for (int x = 0; x < cols; ++x) {
        if constexpr (std::is_same_v<T, float>)
            m[x + 1] = truncate_to<int>(std::fabs(gx[x]) + std::fabs(gy[x]));
        else
            m[x + 1] = std::abs(static_cast<int>(gx[x])) + std::abs(static_cast<int>(gy[x]));
    }
}

// True when m, the magnitude at column x of the current row, is a maximum
// across the gradient direction. Rows hold the magnitude of column x at x + 1.
bool is_local_maximum(int m, std::int64_t gxi, std::int64_t gyi, const int* prev, const int* cur,
                      const int* next, int x) {
    // tan 22.5 and tan 67.5 in 15-bit fixed point: 13573 / 32768 and (13573 + 65536) / 32768.
    const std::int64_t ax = gxi < 0 ? -gxi : gxi, ay = gyi < 0 ? -gyi : gyi;
    const std::int64_t tg22 = ax * 13573, ay15 = ay * 32768;
    const int i = x + 1;
    if (ay15 < tg22) return m > cur[i - 1] && m >= cur[i + 1];
    if (ay15 > tg22 + ax * 65536) return m > prev[i] && m >= next[i];
    const int s = (gxi < 0) == (gyi < 0) ? 1 : -1;
    return m > prev[i - s] && m > next[i + s];
}

}  // namespace

template <typename T>
void Canny(const Matrix<T>& src, Matrix<T>& dst, double low_thresh, double high_thresh,
           int aperture_size) {
    require_block(src, "Canny: source without block");
    require_block(dst, "Canny: dst without block");
    if (low_thresh > high_thresh) std::swap(low_thresh, high_thresh);
    if (aperture_size % 2 == 0 || aperture_size < 3 || aperture_size > 7) throw "aperture_size wrong";
    if (dst.rows != src.rows || dst.cols != src.cols) throw "Canny: dst must have the shape of src";
    const int rows = src.rows, cols = src.cols;
    if (rows == 0 || cols == 0) return;

    Matrix<T> gx, gy;
    Sobel(src, gx, 1, 0, aperture_size);
    Sobel(src, gy, 0, 1, aperture_size);
    const int lo = truncate_to<int>(std::floor(low_thresh));
    const int hi = truncate_to<int>(std::floor(high_thresh));

    // Magnitudes of three rows (previous, current, next), each framed by zeros.
    const int ringCols = cols + 2;
    std::vector<int> ring(3 * static_cast<std::size_t>(ringCols), 0);
    int* prev = &ring[0];
    int* cur = &ring[ringCols];
    int* next = &ring[2 * ringCols];
    // One cell per pixel and a frame of kNoEdge one cell wide; cell of (y, x)
    // at (y + 1) * mapCols + x + 1.
    const int mapCols = cols + 2;
    std::vector<std::uint8_t> map(static_cast<std::size_t>(rows + 2) * mapCols, kNoEdge);
    std::vector<int> stack;
    stack.reserve(std::max<std::size_t>(1024, static_cast<std::size_t>(rows) * cols / 10));

    magnitude_row(gx[0], gy[0], cols, cur);
    for (int y = 0; y < rows; ++y) {
        if (y + 1 < rows)
            magnitude_row(gx[y + 1], gy[y + 1], cols, next);
        else
            std::fill(next, next + ringCols, 0);
        std::uint8_t* cells = &map[static_cast<std::size_t>(y + 1) * mapCols + 1];
        const T* gxRow = gx[y];
        const T* gyRow = gy[y];
        // A seed right after a seed in the row, or below one, stays a
        // candidate; the hysteresis joins it from its neighbour.
        bool prevSeed = false;
        for (int x = 0; x < cols; ++x) {
            const int m = cur[x + 1];
            if (m > lo && is_local_maximum(m, derivative_int(gxRow[x]), derivative_int(gyRow[x]), prev,
                                           cur, next, x)) {
                if (m > hi && !prevSeed && cells[x - mapCols] != kEdge) {
                    cells[x] = kEdge;
                    stack.push_back(static_cast<int>(&cells[x] - map.data()));
                    prevSeed = true;
                } else {
                    cells[x] = kCandidate;
                }
                continue;
            }
            cells[x] = kNoEdge;
            prevSeed = false;
        }
        std::swap(prev, cur);
        std::swap(cur, next);
    }

    // Hysteresis: left, right, then the three cells above and the three below.
    const int neighbours[8] = {-1, 1, -mapCols - 1, -mapCols, -mapCols + 1,
                               mapCols - 1, mapCols, mapCols + 1};
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        for (int d : neighbours)
            if (map[p + d] == kCandidate) {
                map[p + d] = kEdge;
                stack.push_back(p + d);
            }
    }

    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* cells = &map[static_cast<std::size_t>(y + 1) * mapCols + 1];
        T* out = dst[y];
        for (int x = 0; x < cols; ++x) out[x] = cells[x] == kEdge ? T(255) : T(0);
    }
}

template void Canny<float>(const Matrix<float>&, Matrix<float>&, double, double, int);
template void Canny<short>(const Matrix<short>&, Matrix<short>&, double, double, int);
