/*
 * Gives the shared row loop a separate body for markLocalPeaks to call.
 */
#include "local_peaks_row.h"

void markPeaksRowAvx2(const float* row, std::ptrdiff_t stride, int from, int to, int32_t* out) {
    markPeaksRow(row, stride, from, to, out);
}
