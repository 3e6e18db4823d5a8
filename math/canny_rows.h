#pragma once

#include <cstdint>

// Row kernels of Canny (canny.cpp), each built for the baseline x86-64 and
// for AVX2 (no FMA in either, so both round alike); the plain names pick one
// by the processor. Instantiated for float and short (16-bit sums that wrap).

// One output row of the aperture-3 Sobel pair, with the separable rule of
// sepFilter3 (sobel.h): the new source row `src` goes through the horizontal
// taps of both derivatives into hxBelow and hyBelow (end columns copied), and
// the derivative row is the vertical taps over the rows above, at and below.
// From gx and gy, for x < cols:
// - magnitude[x + 1] = the L1 magnitude of column x (float truncated and
//   saturated at the int range, NaN 0; short exact); magnitude[0] and
//   magnitude[cols + 1] are set to 0;
// - direction[x], what the non-maximum test needs of gx and gy: in a row
//   where every |gx| + |gy| (float, summed in float: no NaN) or every |gx|
//   and |gy| (short) lies below 27145, gy * 65536 + gx of both truncated; in
//   any other row that of a pair in the same sector (canny.h) as the
//   derivatives' own, one of (1, 0), (0, 1), (1, 1) and (1, -1).
// `ahead`, when not null, is the source row of the next call, fetched into
// the caches meanwhile.
template <typename T>
struct CannyGradientRow {
    const T* src;
    const T* ahead;
    const T *hxAbove, *hxAt;
    T* hxBelow;
    const T *hyAbove, *hyAt;
    T* hyBelow;
    int cols;
    int* magnitude;
    int* direction;
};

// The horizontal taps of gx (gxTaps) or gy alone, as above, for the first row.
void cannyHorizontalRow(const float* src, int cols, bool gxTaps, float* out);
void cannyHorizontalRow(const short* src, int cols, bool gxTaps, short* out);

void cannyGradientRow(const CannyGradientRow<float>& row);
void cannyGradientRow(const CannyGradientRow<short>& row);
void cannyGradientRowBaseline(const CannyGradientRow<float>& row);
void cannyGradientRowBaseline(const CannyGradientRow<short>& row);
void cannyGradientRowAvx2(const CannyGradientRow<float>& row);
void cannyGradientRowAvx2(const CannyGradientRow<short>& row);

// magnitude and direction as above from derivative rows made beforehand.
#define CANNY_GRADIENT_CELLS(name, T) \
    void name(const T* gx, const T* gy, int cols, int* magnitude, int* direction);
CANNY_GRADIENT_CELLS(cannyGradientCells, float)
CANNY_GRADIENT_CELLS(cannyGradientCells, short)
CANNY_GRADIENT_CELLS(cannyGradientCellsBaseline, float)
CANNY_GRADIENT_CELLS(cannyGradientCellsBaseline, short)
CANNY_GRADIENT_CELLS(cannyGradientCellsAvx2, float)
CANNY_GRADIENT_CELLS(cannyGradientCellsAvx2, short)
#undef CANNY_GRADIENT_CELLS

// candidate[x] = 1 where the magnitude of column x, cur[x + 1], is above lo
// and a maximum across its gradient's sector (canny.h), else 0; prev, cur
// and next are magnitude rows as above (rows above and below, 0 outside the
// image), direction the current row's as above.
#define CANNY_CANDIDATES(name)                                                                  \
    void name(const int* prev, const int* cur, const int* next, const int* direction, int cols, \
              int lo, std::uint8_t* candidate);
CANNY_CANDIDATES(cannyCandidates)
CANNY_CANDIDATES(cannyCandidatesBaseline)
CANNY_CANDIDATES(cannyCandidatesAvx2)
#undef CANNY_CANDIDATES
