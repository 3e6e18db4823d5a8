#pragma once

#include <cstdint>
#include <vector>

#include "vectors.h"

// The point hash of the meshing pass: the cloud's points sorted into the
// cubic cells of a regular grid of edge 1 / scale, each occupied cell with
// its point count, the sum of its points' positions and the sum and count of
// its coloured points.
//
// A point p lies in cell (trunc((p.x + 1000) s), trunc((p.y + 1000) s),
// trunc((p.z + 1000) s)), truncated toward zero, so cell 0 of an axis is
// twice as wide as the others and negative cells mirror the positive ones.
// Cell (ix, iy, iz) lives in bucket (997 ix + 113 iy + iz) mod 2^21 (wrapping
// 32-bit arithmetic, the low 21 bits); a bucket lists its cells in the order
// in which they were created.

// One occupied cell. Sums are float, each addition formed in double.
struct UnitCell {
    int32_t ix, iy, iz;
    float colourSum[3];
    float positionSum[3];
    int32_t count;
    int32_t colouredCount;
};

constexpr int32_t kUnitHashBuckets = 1 << 21;

// Owns its bucket table (2^21 entries, 8 MiB) and cell list; building again
// releases the previous content first. A bucket lists its cells as a chain
// through `nextInBucket`, from `bucketHead` to -1, in creation order. Not
// copyable.
struct UnitHash {
    // First cell of each bucket, -1 while it holds none; empty until built.
    std::vector<int32_t> bucketHead;
    // Per cell: the next cell of its bucket, -1 after the last.
    std::vector<int32_t> nextInBucket;
    int32_t scale = 0;
    std::vector<UnitCell> cells;
    // Points left out by the last build: a coordinate not finite, or a cell
    // coordinate outside int32.
    int64_t leftOut = 0;

    UnitHash() = default;
    UnitHash(const UnitHash&) = delete;
    UnitHash& operator=(const UnitHash&) = delete;
};

// The cells of bucket b, in creation order.
std::vector<int32_t> bucketCells(const UnitHash& hash, int32_t b);

// Builds the hash of the points at `scale` cells per unit, each point with
// the colour of the same index (red, green, blue in 0 .. 255). A point
// counts as coloured when its colour is longer than 0.0001; a black point
// adds to its cell's count only. Points whose cell is not representable
// (non-finite, or (p + 1000) s outside int32) are left out and counted in the
// line " buildPointHash leftOut" when there are any. Lists of different
// lengths throw "buildPointHash: points and colours differ in length".
// Runs on one thread.
void buildPointHash(UnitHash& hash, int32_t scale, const std::vector<Point3d>& points,
                    const std::vector<Point3d>& colours);

// Releases the bucket lists, the table and the cells' storage.
void freePointHash(UnitHash& hash);

// Bucket of a cell's coordinates.
int32_t unitBucket(int32_t ix, int32_t iy, int32_t iz);

// One merged point per cell of at least `unitMerge` points, visiting the
// buckets in index order and each bucket's cells in its order: the mean
// position, and the mean colour of the coloured points, (255, 255, 255) when
// the cell has none. The lists are replaced.
void mergeHashCells(const UnitHash& hash, int32_t unitMerge, std::vector<Point3d>& points,
                    std::vector<Point3d>& colours);
