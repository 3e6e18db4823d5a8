#pragma once

// The 3 x 3 box mean of box_filters.h (lowPass of size 3) in column strips,
// with AVX-512 or AVX2, for processors that have it: bit for bit the ring
// filter's result. The image is walked in strips of columns from top to
// bottom, each row's window sums kept in registers, so no row of sums goes
// through memory. Column strips start at vector boundaries where every row
// shares one alignment.

// dst := the mean of the rows x cols image src (rows of cols floats, one
// after another); dst may be src (in place). `columns` holds 2 * rows floats
// of scratch. Nothing is read outside src's rows and columns.
void box_mean3_avx512(const float* src, float* dst, int rows, int cols, float* columns);
void box_mean3_avx2(const float* src, float* dst, int rows, int cols, float* columns);
