/*
 * Keeps triples with one row per quantity and picks the kernels that score them. set() scatters a
 * triple down a column, and a kernel then reads kTermBlock neighbouring columns of a row as
 * vectors.
 */
#include "triple_terms.h"

#include "triple_terms_kernel.h"
#include "vector_extensions.h"

static_assert(kTermBlock == triple_terms::kBlock, "one block size");

// Rounds the row up to whole blocks, so a kernel can read the last block in full: 9 entries give
// (9 + 7) / 8 * 8 = 16 columns, and the 13 rows take 208 doubles.
TripleTable::TripleTable(int count)
    : count_(count),
      rowLength_((static_cast<size_t>(count) + kTermBlock - 1) / kTermBlock * kTermBlock),
      rows_(triple_terms::kRows * rowLength_, 0.0) {}

void TripleTable::set(int entry, const Point3d& P0, const Point3d& P1, const Point3d& P2,
                      double cosA, double cosB, double cosG, bool handed) {
    using namespace triple_terms;
    // Points at the entry's column in row 0; adding r * rowLength_ reaches row r.
    double* at = rows_.data() + entry;
    const Point3d* points[3] = {&P0, &P1, &P2};
    for (int m = 0; m < 3; ++m) {
        at[(kPoint0 + 3 * m) * rowLength_] = points[m]->x;
        at[(kPoint0 + 3 * m + 1) * rowLength_] = points[m]->y;
        at[(kPoint0 + 3 * m + 2) * rowLength_] = points[m]->z;
    }
    at[kCosA * rowLength_] = cosA;
    at[kCosB * rowLength_] = cosB;
    at[kCosG * rowLength_] = cosG;
    at[kHanded * rowLength_] = handed ? 1.0 : 0.0;
}

std::vector<TermKernels> availableTermKernels() {
    using namespace triple_terms;
    std::vector<TermKernels> kernels;
    if (vector_extensions().avx512f) kernels.push_back({cappedTermsAvx512, handedTermsAvx512});
    if (vector_extensions().avx2) kernels.push_back({cappedTermsAvx2, handedTermsAvx2});
    kernels.push_back({cappedTermsSse2, handedTermsSse2});
    return kernels;
}

const TermKernels& termKernels() {
    // Chosen once, on first use; front() exists because the SSE2 pair is pushed unconditionally.
    static const TermKernels widest = availableTermKernels().front();
    return widest;
}
