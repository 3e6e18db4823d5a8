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

// The same scan on 8-bit samples: rows[3] is the scanned row and rows[3 + dy]
// the row dy below it, for dy from -3 to 3; the threshold is limited to
// 0 .. 65535 as above. The last block of 32 pixels ends at xEnd, so xEnd - 32
// must be 3 or more.
using FastByteRowScan = int32_t (*)(const uint8_t* const* rows, int32_t xBegin, int32_t xEnd,
                                    int32_t threshold, int32_t* xs);

// The byte scan of this processor: AVX2 where the processor has it but not
// AVX-512 BW (whose 16-bit kernel takes as many pixels at a time), null
// elsewhere.
FastByteRowScan fastByteRowScanner();

// Pixels one call of the byte scan takes at a time.
constexpr int32_t kFastByteRowLanes = 32;

int32_t fastScanByteRowAvx2(const uint8_t* const* rows, int32_t xBegin, int32_t xEnd,
                            int32_t threshold, int32_t* xs);
