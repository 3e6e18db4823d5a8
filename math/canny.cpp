#include "canny.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "canny_edge_rows.h"
#include "canny_rows.h"
#include "element_arith.h"
#include "filter_support.h"
#include "require_block.h"
#include "sobel.h"

namespace {

// Edge-map cell values; the one-pixel frame holds kNoEdge.
constexpr std::uint8_t kCandidate = 0;
constexpr std::uint8_t kNoEdge = 1;
constexpr std::uint8_t kEdge = 2;

// out[x] = 255 where cell x is an edge, else 0.
template <typename T>
[[gnu::always_inline]] inline void edge_row_kernel(const std::uint8_t* __restrict cells, int cols,
                                                   T* __restrict out) {
    for (int x = 0; x < cols; ++x) out[x] = cells[x] == kEdge ? T(255) : T(0);
}

void edge_row(const std::uint8_t* cells, int cols, float* out) {
    edge_row_kernel(cells, cols, out);
}
FILTER_AVX2_DISPATCH(edge_row, (const std::uint8_t* cells, int cols, short* out),
                     (cells, cols, out), edge_row_kernel<short>)

// Float frames of at least this many pixels are written with streaming stores.
constexpr std::size_t kStreamedPixels = std::size_t(1) << 18;

// True when none of the n (a multiple of 8) flags from candidate on is set.
inline bool no_candidate_among(const std::uint8_t* candidate, int n) {
    std::uint64_t any = 0;
    for (int k = 0; k < n; k += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, candidate + k, sizeof eight);
        any |= eight;
    }
    return any == 0;
}

// Scratch of the calls on one thread, kept between them so that a frame of
// the size before writes into memory already mapped.
template <typename T>
struct CannyScratch {
    Matrix<T> gx, gy;  // whole derivative images, for the larger apertures
    std::vector<T> horizontalRows;
    std::vector<int> ring, stack, directions;
    std::vector<std::uint8_t> map, candidate;
};

// Magnitude and direction rows (canny_rows.h) of the image from row 0 down. At
// aperture 3 the Sobel pair is made as it goes, from three rows of each
// derivative's horizontal taps taken in turn; otherwise both derivative
// images are made whole first.
template <typename T>
class GradientRows {
public:
    GradientRows(const Matrix<T>& src, int aperture, CannyScratch<T>& scratch)
        : src(src), scratch(scratch), cols(src.cols) {
        if (aperture != 3) {
            Sobel(src, scratch.gx, 1, 0, aperture);
            Sobel(src, scratch.gy, 0, 1, aperture);
            return;
        }
        whole = false;
        // Rows of gx's taps in slots 0..2, gy's in 3..5; source row i goes to
        // slot i mod 3, and slot 2 is zero when row 0 is made (the row above
        // the image is zero).
        std::vector<T>& h = scratch.horizontalRows;
        h.assign(6 * static_cast<std::size_t>(cols), T(0));
        cannyHorizontalRow(src[0], cols, true, slot(0, 0));
        cannyHorizontalRow(src[0], cols, false, slot(1, 0));
    }
    // The next row's magnitudes into magnitude[0 .. cols + 1], its
    // directions into direction[0 .. cols - 1].
    void next(int* magnitude, int* direction) {
        if (whole) {
            cannyGradientCells(scratch.gx[y], scratch.gy[y], cols, magnitude, direction);
        } else {
            // The row below the last one is row 0.
            const int i = y + 1;
            const T* ahead = i + 1 <= src.rows ? src[(i + 1) % src.rows] : nullptr;
            cannyGradientRow(CannyGradientRow<T>{
                src[i % src.rows], ahead, slot(0, i + 1), slot(0, i + 2), slot(0, i),
                slot(1, i + 1), slot(1, i + 2), slot(1, i), cols, magnitude, direction});
        }
        ++y;
    }

private:
    T* slot(int derivative, int i) {
        return &scratch.horizontalRows[static_cast<std::size_t>(3 * derivative + i % 3) * cols];
    }

    const Matrix<T>& src;
    CannyScratch<T>& scratch;
    const int cols;
    bool whole = true;
    int y = 0;
};

template <typename T>
CannyScratch<T>& thread_scratch() {
    thread_local CannyScratch<T> scratch;
    return scratch;
}

}  // namespace

template <typename T>
void Canny(const Matrix<T>& src, Matrix<T>& dst, double low_thresh, double high_thresh,
           int aperture_size) {
    require_block(src, "Canny: source without block");
    require_block(dst, "Canny: dst without block");
    if (low_thresh > high_thresh) std::swap(low_thresh, high_thresh);
    if (aperture_size % 2 == 0 || aperture_size < 3 || aperture_size > 7)
        throw "aperture_size wrong";
    if (dst.rows != src.rows || dst.cols != src.cols) throw "Canny: dst must have the shape of src";
    const int rows = src.rows, cols = src.cols;
    if (rows == 0 || cols == 0) return;

    CannyScratch<T>& scratch = thread_scratch<T>();
    GradientRows<T> gradients(src, aperture_size, scratch);
    const int lo = truncate_to<int>(std::floor(low_thresh));
    const int hi = truncate_to<int>(std::floor(high_thresh));

    // Magnitudes of three rows (previous, current, next), each framed by zeros.
    const int ringCols = cols + 2;
    std::vector<int>& ring = scratch.ring;
    ring.assign(3 * static_cast<std::size_t>(ringCols), 0);
    int* prev = &ring[0];
    int* cur = &ring[ringCols];
    int* next = &ring[2 * ringCols];
    // One cell per pixel and a frame of kNoEdge one cell wide; cell of (y, x)
    // at (y + 1) * mapCols + x + 1.
    const int mapCols = cols + 2;
    // The rows' own cells are all written below; here the frame's top and bottom.
    std::vector<std::uint8_t>& map = scratch.map;
    map.resize(static_cast<std::size_t>(rows + 2) * mapCols);
    std::fill(map.begin(), map.begin() + mapCols, kNoEdge);
    std::fill(map.end() - mapCols, map.end(), kNoEdge);
    // Seed positions, pushed without a branch: a row can add at most cols.
    std::vector<int>& stack = scratch.stack;
    stack.resize(std::max<std::size_t>(1024, static_cast<std::size_t>(rows) * cols / 10));
    std::size_t top = 0;

    // Hysteresis, after each row: left, right, then the three cells above and
    // the three below. A candidate neighbour (0) becomes an edge (2) and is
    // pushed; branch-free, with room for eight pushes made before each pop.
    // The row below the one just made holds kNoEdge meanwhile; its cells next
    // to an edge above join when the row is made.
    const int neighbours[8] = {-1,           1,           -mapCols - 1, -mapCols,
                               -mapCols + 1, mapCols - 1, mapCols,      mapCols + 1};
    std::uint8_t* mapCells = map.data();
    auto drain = [&] {
        int* seeds = stack.data();
        while (top > 0) {
            if (top + 8 > stack.size()) {
                stack.resize(std::max(stack.size() * 3 / 2, top + 8));
                seeds = stack.data();
            }
            const int p = seeds[--top];
            for (int d : neighbours) {
                const int q = p + d;
                const int joins = mapCells[q] == kCandidate;
                mapCells[q] = static_cast<std::uint8_t>(mapCells[q] + 2 * joins);
                seeds[top] = q;
                top += joins;
            }
        }
    };

    std::vector<std::uint8_t>& candidate = scratch.candidate;
    candidate.resize(cols);
    // Directions of the current row and the next one.
    std::vector<int>& directions = scratch.directions;
    directions.resize(2 * static_cast<std::size_t>(cols));
    int* directionCur = directions.data();
    int* directionNext = directions.data() + cols;
    gradients.next(cur, directionCur);
    for (int y = 0; y < rows; ++y) {
        if (y + 1 < rows)
            gradients.next(next, directionNext);
        else
            std::fill(next, next + ringCols, 0);
        cannyCandidates(prev, cur, next, directionCur, cols, lo, candidate.data());
        if (top + cols > stack.size()) stack.resize(std::max(stack.size() * 3 / 2, top + cols));
        const int rowStart = (y + 1) * mapCols + 1;
        std::uint8_t* cells = &map[rowStart];
        cells[-1] = kNoEdge;
        cells[cols] = kNoEdge;
        // A candidate above hi or below an edge seeds, unless right after a
        // seed: then it stays a candidate that the hysteresis joins from its
        // neighbour.
        // Raw pointers: the byte stores into cells would otherwise make the
        // compiler reload the vectors' data on every pixel.
        const std::uint8_t* flags = candidate.data();
        int* seeds = stack.data();
        int prevSeed = 0;
        for (int x = 0; x < cols; ++x) {
            // Pixels without a candidate are no edge and seed nothing.
            if (x + 32 <= cols && no_candidate_among(flags + x, 32)) {
                std::memset(cells + x, kNoEdge, 32);
                prevSeed = 0;
                x += 31;
                continue;
            }
            if (x + 8 <= cols && no_candidate_among(flags + x, 8)) {
                std::memset(cells + x, kNoEdge, 8);
                prevSeed = 0;
                x += 7;
                continue;
            }
            const int isCandidate = flags[x];
            const std::uint8_t* above = cells + x - mapCols;
            const int edgeAbove = (above[-1] == kEdge) | (above[0] == kEdge) | (above[1] == kEdge);
            const int seed = isCandidate & ((cur[x + 1] > hi) | edgeAbove) & !prevSeed;
            cells[x] = static_cast<std::uint8_t>(kNoEdge - isCandidate + 2 * seed);
            seeds[top] = rowStart + x;
            top += seed;
            prevSeed = isCandidate & (seed | prevSeed);
        }
        std::memset(cells - 1 + mapCols, kNoEdge, mapCols);
        drain();
        std::swap(prev, cur);
        std::swap(cur, next);
        std::swap(directionCur, directionNext);
    }

    // A frame larger than a core's cache goes out past it: no reads of dst's
    // old lines, nothing else of the caller's evicted.
    if constexpr (std::is_same_v<T, float>) {
        if (static_cast<std::size_t>(rows) * cols >= kStreamedPixels && cpu_has_avx2()) {
            for (int y = 0; y < rows; ++y)
                edge_row_streamed_avx2(&map[static_cast<std::size_t>(y + 1) * mapCols + 1], cols,
                                       kEdge, dst[y]);
            edge_rows_streamed_fence_avx2();
            return;
        }
    }
    for (int y = 0; y < rows; ++y)
        edge_row(&map[static_cast<std::size_t>(y + 1) * mapCols + 1], cols, dst[y]);
}

template void Canny<float>(const Matrix<float>&, Matrix<float>&, double, double, int);
template void Canny<short>(const Matrix<short>&, Matrix<short>&, double, double, int);
