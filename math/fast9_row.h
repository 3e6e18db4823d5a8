#pragma once

#include <cstdint>

// A stretch of one row of the FAST-9 scan: writes to xs, in increasing
// order, every x in [xBegin, xEnd) whose pixel passes the segment test at
// the threshold (already limited to 0 .. 65535), and returns how many.
// `row` is the row's first sample; every circle sample of the stretch must
// lie in the image. xs holds xEnd - xBegin entries.
using FastRowScan = int32_t (*)(const int16_t* row, int32_t xBegin, int32_t xEnd,
                                const int32_t* offsets, int32_t threshold, int32_t* xs);

// The widest kernel this processor runs (AVX-512 BW, AVX2 or SSE2), chosen once.
FastRowScan fastRowScanner();

int32_t fastScanRowSse2(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                        int32_t threshold, int32_t* xs);
int32_t fastScanRowAvx2(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                        int32_t threshold, int32_t* xs);
int32_t fastScanRowAvx512(const int16_t* row, int32_t xBegin, int32_t xEnd,
                          const int32_t* offsets, int32_t threshold, int32_t* xs);
