#pragma once

#include <cstddef>
#include <vector>

#include "vectors.h"

// The angle terms by which the camera-centre search scores a centre C on a
// triple of world points. From C the unit rays d0, d1, d2 to the points are
// formed (zero for a point at C); their pairwise cosines are compared with
// the cosines of the triple's bearings as measured in the image, and the
// squared differences summed: the defect.
// - Capped term: the defect, 0 when NaN, at most 0.02.
// - Handed term: the defect rounded to single precision (NaN kept), plus
//   2 max(0, Gram determinant of the rays) when the rays' handedness
//   d2 . (d0 x d1) >= 0 differs from the image's.
// Terms are computed a block of entries at a time by kernels for the
// instruction sets the CPU has; every kernel gives the same bits.

constexpr int kTermBlock = 8;

// Triples with their image cosines and handedness, one row per coordinate so
// that a block of entries is read as vectors; rows padded with zeros to whole
// blocks.
class TripleTable {
public:
    explicit TripleTable(int count);

    // cosA pairs the bearings to P1 and P2, cosB those to P0 and P2, cosG
    // those to P0 and P1; handed as the rays' handedness above.
    void set(int entry, const Point3d& P0, const Point3d& P1, const Point3d& P2, double cosA,
             double cosB, double cosG, bool handed);

    int count() const { return count_; }
    const double* rows() const { return rows_.data(); }
    size_t rowLength() const { return rowLength_; }

private:
    int count_;
    size_t rowLength_;
    std::vector<double> rows_;
};

// Terms of entries first .. first + kTermBlock - 1 (first a multiple of
// kTermBlock) for the centre C; entries past the count give unused values.
using TermBlock = void (*)(const double* rows, size_t rowLength, size_t first, const double* C,
                           double* out);

struct TermKernels {
    TermBlock capped;
    TermBlock handed;
};

// The widest kernels this CPU runs.
const TermKernels& termKernels();

// Every instruction set's kernels the CPU runs, the widest first (for tests).
std::vector<TermKernels> availableTermKernels();

// Writes the terms of one block through `kernel`.
inline void termBlock(TermBlock kernel, const TripleTable& table, const Point3d& C, int first,
                      double out[kTermBlock]) {
    const double centre[3] = {C.x, C.y, C.z};
    kernel(table.rows(), table.rowLength(), static_cast<size_t>(first), centre, out);
}
