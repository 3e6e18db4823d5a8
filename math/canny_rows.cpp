#include "canny_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "element_arith.h"
#include "filter_support.h"

namespace {

// The aperture-3 Sobel taps (sobelKernels), added in order as sepFilter3
// adds them: [1 2 1] smooths, [-1 0 1] differentiates.
template <typename T>
[[gnu::always_inline]] inline T smooth3(T a, T b, T c) {
    return wrap_add(wrap_add(wrap_mul(T(1), a), wrap_mul(T(2), b)), wrap_mul(T(1), c));
}
template <typename T>
[[gnu::always_inline]] inline T difference3(T a, T b, T c) {
    return wrap_add(wrap_add(wrap_mul(T(-1), a), wrap_mul(T(0), b)), wrap_mul(T(1), c));
}

// Largest |gx| and |gy| for which the sector products fit 32 bits; a row
// with a larger one (or a NaN) is wide.
constexpr int kNarrowLimit = 27145;

// The sector of a pair of truncated derivatives: along the row, along the
// column, or a diagonal, rising (both of one sign) or falling. tan 22.5 and
// tan 67.5 in 15-bit fixed point: 13573 / 32768 and (13573 + 65536) / 32768,
// in the width the values need.
struct SectorTest {
    int alongRow, alongColumn, rising;
};
template <typename I>
[[gnu::always_inline]] inline SectorTest sector_test(I gxi, I gyi) {
    const I ax = gxi < 0 ? -gxi : gxi, ay = gyi < 0 ? -gyi : gyi;
    const I tg22 = ax * 13573, ay15 = ay * 32768;
    return {ay15<tg22, ay15> tg22 + ax * 65536, (gxi ^ gyi) >= 0};
}

// gx and gy of a narrow pixel in one int: gy * 65536 + gx, taken apart by
// a floor division of the int + 32768 by 65536.
[[gnu::always_inline]] inline int pack_direction(int gxi, int gyi) { return gyi * 65536 + gxi; }

// A pair in the sector: (1, 0), (0, 1), (1, 1) or (1, -1).
inline int direction_of_sector(SectorTest t) {
    return t.alongRow      ? pack_direction(1, 0)
           : t.alongColumn ? pack_direction(0, 1)
           : t.rising      ? pack_direction(1, 1)
                           : pack_direction(1, -1);
}

// The truncation of a derivative that the wide sector test takes: float
// saturated at the int range, NaN 0.
inline std::int64_t wide_integer(float v) {
    if (v > -2147483648.0f && v < 2147483648.0f) return static_cast<int>(v);
    return v > 0 ? INT_MAX : v < 0 ? INT_MIN : 0;
}
inline std::int64_t wide_integer(short v) { return v; }

// L1 magnitude of a float pair, truncated: from 2^31 on INT_MAX, NaN 0.
inline int saturated_magnitude(float gx, float gy) {
    const float f = std::fabs(gx) + std::fabs(gy);
    if (f < 2147483648.0f) return static_cast<int>(f);
    return f >= 2147483648.0f ? INT_MAX : 0;
}
inline int saturated_magnitude(short gx, short gy) {
    return std::abs(static_cast<int>(gx)) + std::abs(static_cast<int>(gy));
}

// Magnitude and packed direction of one pixel taken as narrow; returns 1
// when it is not (its row is then made again by wide_cell). Branch-free, so
// that rows vectorise.
[[gnu::always_inline]] inline int narrow_cell(float gx, float gy, int& magnitude, int& direction) {
    const float f = std::fabs(gx) + std::fabs(gy);
    // |gx| and |gy| are at most f, so both convert exactly when f is narrow.
    const int wide = !(f < static_cast<float>(kNarrowLimit));
    magnitude = static_cast<int>(wide ? 0.0f : f);
    direction =
        pack_direction(static_cast<int>(wide ? 0.0f : gx), static_cast<int>(wide ? 0.0f : gy));
    return wide;
}
[[gnu::always_inline]] inline int narrow_cell(short gx, short gy, int& magnitude, int& direction) {
    const int gxi = gx, gyi = gy;
    const int ax = gxi < 0 ? -gxi : gxi, ay = gyi < 0 ? -gyi : gyi;
    magnitude = ax + ay;
    const int wide = (ax >= kNarrowLimit) | (ay >= kNarrowLimit);
    direction = pack_direction(wide ? 0 : gxi, wide ? 0 : gyi);
    return wide;
}

// The same for a pixel of a wide row: saturated magnitude, 64-bit sector.
template <typename T>
void wide_cell(T gx, T gy, int& magnitude, int& direction) {
    magnitude = saturated_magnitude(gx, gy);
    direction = direction_of_sector(sector_test<std::int64_t>(wide_integer(gx), wide_integer(gy)));
}

template <typename T>
[[gnu::always_inline]] inline void horizontal_row_kernel(const T* __restrict src, int cols,
                                                         bool gxTaps, T* __restrict out) {
    out[0] = src[0];
    out[cols - 1] = src[cols - 1];
    for (int x = 1; x < cols - 1; ++x)
        out[x] = gxTaps ? difference3(src[x - 1], src[x], src[x + 1])
                        : smooth3(src[x - 1], src[x], src[x + 1]);
}

// Restrict-qualified parameters, which the vectoriser takes as no aliasing.
template <typename T>
[[gnu::always_inline]] inline void gradient_row_loop(
    const T* __restrict src, const T* ahead, const T* __restrict hxAbove, const T* __restrict hxAt,
    T* __restrict hxBelow, const T* __restrict hyAbove, const T* __restrict hyAt,
    T* __restrict hyBelow, int cols, int* __restrict magnitude, int* __restrict direction) {
    magnitude[0] = 0;
    magnitude[cols + 1] = 0;
    int wide = 0;
    // The end columns enter the vertical taps unfiltered.
    hxBelow[0] = hyBelow[0] = src[0];
    hxBelow[cols - 1] = hyBelow[cols - 1] = src[cols - 1];
    for (int x : {0, cols - 1})
        wide |= narrow_cell(smooth3(hxAbove[x], hxAt[x], hxBelow[x]),
                            difference3(hyAbove[x], hyAt[x], hyBelow[x]), magnitude[x + 1],
                            direction[x]);
    // In stretches, each after a prefetch of the same stretch of the next
    // source row: a frame's rows come from memory, not the caches.
    constexpr int kStretch = 256, kLine = 64 / sizeof(T);
    for (int x0 = 1; x0 < cols - 1; x0 += kStretch) {
        const int x1 = std::min(cols - 1, x0 + kStretch);
        if (ahead)
            for (int x = x0; x < x1; x += kLine) __builtin_prefetch(ahead + x);
        for (int x = x0; x < x1; ++x) {
            const T a = src[x - 1], b = src[x], c = src[x + 1];
            const T hx = difference3(a, b, c), hy = smooth3(a, b, c);
            hxBelow[x] = hx;
            hyBelow[x] = hy;
            wide |=
                narrow_cell(smooth3(hxAbove[x], hxAt[x], hx), difference3(hyAbove[x], hyAt[x], hy),
                            magnitude[x + 1], direction[x]);
        }
    }
    if (wide == 0) return;
    for (int x = 0; x < cols; ++x)
        wide_cell(smooth3(hxAbove[x], hxAt[x], hxBelow[x]),
                  difference3(hyAbove[x], hyAt[x], hyBelow[x]), magnitude[x + 1], direction[x]);
}

template <typename T>
[[gnu::always_inline]] inline void gradient_row_kernel(const CannyGradientRow<T>& row) {
    gradient_row_loop(row.src, row.ahead, row.hxAbove, row.hxAt, row.hxBelow, row.hyAbove, row.hyAt,
                      row.hyBelow, row.cols, row.magnitude, row.direction);
}

template <typename T>
[[gnu::always_inline]] inline void gradient_cells_kernel(const T* __restrict gx,
                                                         const T* __restrict gy, int cols,
                                                         int* __restrict magnitude,
                                                         int* __restrict direction) {
    magnitude[0] = 0;
    magnitude[cols + 1] = 0;
    int wide = 0;
    for (int x = 0; x < cols; ++x)
        wide |= narrow_cell(gx[x], gy[x], magnitude[x + 1], direction[x]);
    if (wide == 0) return;
    for (int x = 0; x < cols; ++x) wide_cell(gx[x], gy[x], magnitude[x + 1], direction[x]);
}

// The candidate test over pixels x0 .. x0 + count - 1, with selects only:
// all eight neighbours are loaded, then picked by the sector.
[[gnu::always_inline]] inline void candidates_span(const int* __restrict prev,
                                                   const int* __restrict cur,
                                                   const int* __restrict next,
                                                   const int* __restrict direction, int x0,
                                                   int count, int lo,
                                                   std::uint8_t* __restrict candidate) {
    for (int x = x0; x < x0 + count; ++x) {
        const int packed = direction[x];
        const int gyi = (packed + 32768) >> 16;
        const int gxi = packed - gyi * 65536;
        const SectorTest t = sector_test(gxi, gyi);
        const int upLeft = prev[x], up = prev[x + 1], upRight = prev[x + 2];
        const int left = cur[x], m = cur[x + 1], right = cur[x + 2];
        const int downLeft = next[x], down = next[x + 1], downRight = next[x + 2];
        const int diagonalBefore = t.rising ? upLeft : upRight;
        const int diagonalAfter = t.rising ? downRight : downLeft;
        const int before = t.alongRow ? left : t.alongColumn ? up : diagonalBefore;
        const int after = t.alongRow ? right : t.alongColumn ? down : diagonalAfter;
        const int tieAccepted = t.alongRow | t.alongColumn;
        candidate[x] = static_cast<std::uint8_t>((m > lo) & (m > before) &
                                                 ((m > after) | (tieAccepted & (m == after))));
    }
}

// Eight ints as one value (GNU vector extension): one AVX2 register, or
// two SSE2 ones in the baseline build.
typedef int IntVector8 __attribute__((vector_size(32)));

// 16 pixels at a time; 16 magnitudes none above lo hold no candidate.
[[gnu::always_inline]] inline void candidates_kernel(const int* prev, const int* cur,
                                                     const int* next, const int* direction,
                                                     int cols, int lo, std::uint8_t* candidate) {
    constexpr int kSpan = 16;
    int x0 = 0;
    for (; x0 + kSpan <= cols; x0 += kSpan) {
        // Two vectors of eight, compared with lo lane by lane.
        IntVector8 low, high;
        std::memcpy(&low, cur + x0 + 1, sizeof low);
        std::memcpy(&high, cur + x0 + 9, sizeof high);
        const IntVector8 above = (low > lo) | (high > lo);
        std::uint64_t lanes[4];
        std::memcpy(lanes, &above, sizeof lanes);
        const std::uint64_t any = lanes[0] | lanes[1] | lanes[2] | lanes[3];
        if (any == 0) {
            std::memset(candidate + x0, 0, kSpan);
            continue;
        }
        candidates_span(prev, cur, next, direction, x0, kSpan, lo, candidate);
    }
    candidates_span(prev, cur, next, direction, x0, cols - x0, lo, candidate);
}

}  // namespace

#define CANNY_ROWS_FOR(T)                                                                         \
    void cannyHorizontalRow(const T* src, int cols, bool gxTaps, T* out) {                        \
        horizontal_row_kernel(src, cols, gxTaps, out);                                            \
    }                                                                                             \
    void cannyGradientRowBaseline(const CannyGradientRow<T>& row) { gradient_row_kernel(row); }   \
    [[gnu::target("avx2")]] void cannyGradientRowAvx2(const CannyGradientRow<T>& row) {           \
        gradient_row_kernel(row);                                                                 \
    }                                                                                             \
    void cannyGradientRow(const CannyGradientRow<T>& row) {                                       \
        if (cpu_has_avx2())                                                                       \
            cannyGradientRowAvx2(row);                                                            \
        else                                                                                      \
            cannyGradientRowBaseline(row);                                                        \
    }                                                                                             \
    void cannyGradientCellsBaseline(const T* gx, const T* gy, int cols, int* magnitude,           \
                                    int* direction) {                                             \
        gradient_cells_kernel(gx, gy, cols, magnitude, direction);                                \
    }                                                                                             \
    [[gnu::target("avx2")]] void cannyGradientCellsAvx2(const T* gx, const T* gy, int cols,       \
                                                        int* magnitude, int* direction) {         \
        gradient_cells_kernel(gx, gy, cols, magnitude, direction);                                \
    }                                                                                             \
    void cannyGradientCells(const T* gx, const T* gy, int cols, int* magnitude, int* direction) { \
        if (cpu_has_avx2())                                                                       \
            cannyGradientCellsAvx2(gx, gy, cols, magnitude, direction);                           \
        else                                                                                      \
            cannyGradientCellsBaseline(gx, gy, cols, magnitude, direction);                       \
    }

CANNY_ROWS_FOR(float)
CANNY_ROWS_FOR(short)

void cannyCandidatesBaseline(const int* prev, const int* cur, const int* next, const int* direction,
                             int cols, int lo, std::uint8_t* candidate) {
    candidates_kernel(prev, cur, next, direction, cols, lo, candidate);
}
[[gnu::target("avx2")]] void cannyCandidatesAvx2(const int* prev, const int* cur, const int* next,
                                                 const int* direction, int cols, int lo,
                                                 std::uint8_t* candidate) {
    candidates_kernel(prev, cur, next, direction, cols, lo, candidate);
}
void cannyCandidates(const int* prev, const int* cur, const int* next, const int* direction,
                     int cols, int lo, std::uint8_t* candidate) {
    if (cpu_has_avx2())
        cannyCandidatesAvx2(prev, cur, next, direction, cols, lo, candidate);
    else
        cannyCandidatesBaseline(prev, cur, next, direction, cols, lo, candidate);
}
