#include "canny.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "canny_edge_rows.h"
#include "element_arith.h"
#include "filter_support.h"
#include "require_block.h"
#include "sobel.h"

namespace {

// Edge-map cell values; the one-pixel frame holds kNoEdge.
constexpr std::uint8_t kCandidate = 0;
constexpr std::uint8_t kNoEdge = 1;
constexpr std::uint8_t kEdge = 2;

// float to int truncating toward zero, saturating at the int range; NaN gives 0.
inline int saturate_int(float v) {
    if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<int>(v);
    return v > 0 ? INT_MAX : v < 0 ? INT_MIN : 0;
}

// A derivative as the integer the sector test uses.
template <typename T>
std::int64_t derivative_int(T v) {
    if constexpr (std::is_same_v<T, float>)
        return saturate_int(v);
    else
        return v;
}

// Largest |gx| and |gy| for which the sector products fit 32 bits.
constexpr int kNarrowLimit = 27145;

// L1 magnitude of one image row into m[1 .. cols]; m[0] and m[cols + 1] are 0.
// Sets narrow when every |gx| and |gy| of the row lies below kNarrowLimit
// (no NaN), so that the row can take the 32-bit sector test.
template <typename T>
[[gnu::always_inline]] inline void magnitude_kernel(const T* __restrict gx, const T* __restrict gy,
                                                    int cols, int* __restrict m, bool* narrow) {
    m[0] = 0;
    m[cols + 1] = 0;
    int wide = 0;
    if constexpr (std::is_same_v<T, float>) {
        // Branch-free saturation, so that the loop vectorises: values from
        // 2^31 on give INT_MAX, NaN gives 0.
        const float below2p31 = 2147483520.0f;
        for (int x = 0; x < cols; ++x) {
            const float f = std::fabs(gx[x]) + std::fabs(gy[x]);
            const float clamped = f < below2p31 ? f : (f >= below2p31 ? below2p31 : 0.0f);
            const int truncated = static_cast<int>(clamped);
            m[x + 1] = f >= 2147483648.0f ? INT_MAX : truncated;
            wide |= !(f < static_cast<float>(kNarrowLimit));
        }
    } else {
        for (int x = 0; x < cols; ++x) {
            const int ax = std::abs(static_cast<int>(gx[x])),
                      ay = std::abs(static_cast<int>(gy[x]));
            m[x + 1] = ax + ay;
            wide |= (ax >= kNarrowLimit) | (ay >= kNarrowLimit);
        }
    }
    *narrow = wide == 0;
}

FILTER_AVX2_DISPATCH(magnitude_float,
                     (const float* gx, const float* gy, int cols, int* m, bool* narrow),
                     (gx, gy, cols, m, narrow), magnitude_kernel<float>)
FILTER_AVX2_DISPATCH(magnitude_short,
                     (const short* gx, const short* gy, int cols, int* m, bool* narrow),
                     (gx, gy, cols, m, narrow), magnitude_kernel<short>)

// The magnitude row; true when the row is narrow (see magnitude_kernel).
bool magnitude_row(const float* gx, const float* gy, int cols, int* m) {
    bool narrow;
    magnitude_float(gx, gy, cols, m, &narrow);
    return narrow;
}
bool magnitude_row(const short* gx, const short* gy, int cols, int* m) {
    bool narrow;
    magnitude_short(gx, gy, cols, m, &narrow);
    return narrow;
}

// True when m, the magnitude at column x of the current row, is a maximum
// across the gradient direction. Rows hold the magnitude of column x at x + 1.
// Written with selects instead of branches: on textured frames the sector and
// the outcome change from pixel to pixel.
inline bool is_local_maximum(int m, std::int64_t gxi, std::int64_t gyi, const int* prev,
                             const int* cur, const int* next, int x) {
    // tan 22.5 and tan 67.5 in 15-bit fixed point: 13573 / 32768 and (13573 + 65536) / 32768.
    const std::int64_t ax = gxi < 0 ? -gxi : gxi, ay = gyi < 0 ? -gyi : gyi;
    const std::int64_t tg22 = ax * 13573, ay15 = ay * 32768;
    const int i = x + 1;
    const bool horizontal = ay15 < tg22;
    const bool vertical = !horizontal && ay15 > tg22 + ax * 65536;
    const int s = (gxi < 0) == (gyi < 0) ? 1 : -1;
    // Neighbour a before, b after the pixel along the gradient; the axis
    // sectors accept a tie with b, the diagonal one does not.
    const int a = horizontal ? cur[i - 1] : vertical ? prev[i] : prev[i - s];
    const int b = horizontal ? cur[i + 1] : vertical ? next[i] : next[i + s];
    const bool tieAccepted = horizontal | vertical;
    return (m > a) & ((m > b) | (tieAccepted & (m == b)));
}

// candidate[x] = 1 where pixel x of a narrow row has a magnitude above lo and
// is a maximum across its gradient, else 0, for x from x0 to x0 + count - 1:
// is_local_maximum in 32 bits, with selects only, so that it vectorises.
template <typename T>
[[gnu::always_inline]] inline void narrow_candidates_span(const T* gx, const T* gy, const int* prev,
                                                          const int* cur, const int* next, int x0,
                                                          int count, int lo,
                                                          std::uint8_t* candidate) {
    for (int x = x0; x < x0 + count; ++x) {
        const int gxi = static_cast<int>(gx[x]), gyi = static_cast<int>(gy[x]);
        const int ax = gxi < 0 ? -gxi : gxi, ay = gyi < 0 ? -gyi : gyi;
        const int tg22 = ax * 13573, ay15 = ay * 32768;
        const int horizontal = ay15 < tg22;
        const int vertical = ay15 > tg22 + ax * 65536;
        const int same = (gxi ^ gyi) >= 0;
        // All eight neighbours are loaded, then picked by value.
        const int upLeft = prev[x], up = prev[x + 1], upRight = prev[x + 2];
        const int left = cur[x], m = cur[x + 1], right = cur[x + 2];
        const int downLeft = next[x], down = next[x + 1], downRight = next[x + 2];
        const int diagonalBefore = same ? upLeft : upRight;
        const int diagonalAfter = same ? downRight : downLeft;
        const int a = horizontal ? left : vertical ? up : diagonalBefore;
        const int b = horizontal ? right : vertical ? down : diagonalAfter;
        const int tieAccepted = horizontal | vertical;
        candidate[x] =
            static_cast<std::uint8_t>((m > lo) & (m > a) & ((m > b) | (tieAccepted & (m == b))));
    }
}

// The span test over a whole row, 16 pixels at a time; 16 magnitudes none
// above lo hold no candidate.
template <typename T>
[[gnu::always_inline]] inline void narrow_candidates_kernel(const T* gx, const T* gy,
                                                            const int* prev, const int* cur,
                                                            const int* next, int cols, int lo,
                                                            std::uint8_t* candidate) {
    constexpr int kSpan = 16;
    int x0 = 0;
    for (; x0 + kSpan <= cols; x0 += kSpan) {
        int above = 0;
        for (int k = 1; k <= kSpan; ++k) above |= cur[x0 + k] > lo;
        if (above == 0) {
            std::memset(candidate + x0, 0, kSpan);
            continue;
        }
        narrow_candidates_span(gx, gy, prev, cur, next, x0, kSpan, lo, candidate);
    }
    narrow_candidates_span(gx, gy, prev, cur, next, x0, cols - x0, lo, candidate);
}

FILTER_AVX2_DISPATCH(narrow_candidates_float,
                     (const float* gx, const float* gy, const int* prev, const int* cur,
                      const int* next, int cols, int lo, std::uint8_t* candidate),
                     (gx, gy, prev, cur, next, cols, lo, candidate),
                     narrow_candidates_kernel<float>)
FILTER_AVX2_DISPATCH(narrow_candidates_short,
                     (const short* gx, const short* gy, const int* prev, const int* cur,
                      const int* next, int cols, int lo, std::uint8_t* candidate),
                     (gx, gy, prev, cur, next, cols, lo, candidate),
                     narrow_candidates_kernel<short>)

void narrow_candidates(const float* gx, const float* gy, const int* prev, const int* cur,
                       const int* next, int cols, int lo, std::uint8_t* candidate) {
    narrow_candidates_float(gx, gy, prev, cur, next, cols, lo, candidate);
}
void narrow_candidates(const short* gx, const short* gy, const int* prev, const int* cur,
                       const int* next, int cols, int lo, std::uint8_t* candidate) {
    narrow_candidates_short(gx, gy, prev, cur, next, cols, lo, candidate);
}

// candidate[x] = 1 where pixel x of the row has a magnitude above lo and is a
// maximum across its gradient, else 0. Rows of magnitudes as for
// is_local_maximum.
template <typename T>
void candidates_row(const T* gx, const T* gy, const int* prev, const int* cur, const int* next,
                    int cols, int lo, bool narrow, std::uint8_t* candidate) {
    if (narrow) return narrow_candidates(gx, gy, prev, cur, next, cols, lo, candidate);
    for (int x = 0; x < cols; ++x)
        candidate[x] =
            cur[x + 1] > lo && is_local_maximum(cur[x + 1], derivative_int(gx[x]),
                                                derivative_int(gy[x]), prev, cur, next, x);
}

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
    std::vector<T> derivativeRows;
    std::vector<int> ring, stack;
    std::vector<std::uint8_t> map, candidate;
};

// The rows of Sobel(src, ., 1, 0, aperture) and Sobel(src, ., 0, 1, aperture)
// from row 0 down. At aperture 3 each pair is made when asked for, into two
// pairs of scratch rows taken in turn (a pair stays valid through the next
// call); otherwise both images are made whole first.
template <typename T>
class DerivativeRows {
public:
    DerivativeRows(const Matrix<T>& src, int aperture, CannyScratch<T>& scratch)
        : scratch(scratch), cols(src.cols) {
        if (aperture != 3) {
            Sobel(src, scratch.gx, 1, 0, aperture);
            Sobel(src, scratch.gy, 0, 1, aperture);
            return;
        }
        sobelKernels(kxOfX, kyOfX, 1, 0, 3);
        sobelKernels(kxOfY, kyOfY, 0, 1, 3);
        ofX = std::make_unique<SepFilter3Rows<T>>(src, kxOfX, kyOfX);
        ofY = std::make_unique<SepFilter3Rows<T>>(src, kxOfY, kyOfY);
        scratch.derivativeRows.resize(4 * static_cast<std::size_t>(cols));
    }
    void next(const T*& gx, const T*& gy) {
        if (!ofX) {
            gx = scratch.gx[y];
            gy = scratch.gy[y];
        } else {
            T* pair = &scratch.derivativeRows[static_cast<std::size_t>(y % 2) * 2 * cols];
            ofX->next(pair);
            ofY->next(pair + cols);
            gx = pair;
            gy = pair + cols;
        }
        ++y;
    }

private:
    CannyScratch<T>& scratch;
    const int cols;
    int y = 0;
    Matrix<T> kxOfX, kyOfX, kxOfY, kyOfY;
    std::unique_ptr<SepFilter3Rows<T>> ofX, ofY;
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
    DerivativeRows<T> derivatives(src, aperture_size, scratch);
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
    const T *gxCur, *gyCur, *gxNext = nullptr, *gyNext = nullptr;
    derivatives.next(gxCur, gyCur);
    bool curNarrow = magnitude_row(gxCur, gyCur, cols, cur);
    for (int y = 0; y < rows; ++y) {
        bool nextNarrow = true;
        if (y + 1 < rows) {
            derivatives.next(gxNext, gyNext);
            nextNarrow = magnitude_row(gxNext, gyNext, cols, next);
        } else {
            std::fill(next, next + ringCols, 0);
        }
        candidates_row(gxCur, gyCur, prev, cur, next, cols, lo, curNarrow, candidate.data());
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
        curNarrow = nextNarrow;
        gxCur = gxNext;
        gyCur = gyNext;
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
