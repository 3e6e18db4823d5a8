/*
 * Sorts points into the cells of a regular grid and averages each cell into one merged point.
 * buildPointHash links cells by index: bucketHead gives the first cell of a bucket, nextInBucket
 * the one after each cell, and cells holds the sums. mergeHashCells and bucketCells walk the same
 * chains until they meet -1. freePointHash empties all three vectors together, so an empty
 * bucketHead stands for a hash that is not built.
 */
#include "point_hash.h"

#include <cmath>

#include "recon_trace.h"

namespace {

// trunc((v + 1000) s) when it fits int32; false for a non-finite v or a cell
// outside int32.
bool cellCoordinate(double v, int32_t scale, int32_t& cell) {
    const double scaled = (v + 1000.0) * scale;
    // Written as a negated range test so that NaN fails it too. The bounds lie one outside int32
    // because the cast truncates: 2147483647.5 still gives 2147483647, while 2147483648.0 is
    // refused before the cast would be undefined.
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return false;
    cell = static_cast<int32_t>(scaled);
    return true;
}

// Rounds to float after every addition, so a cell's sums can depend on the order of its points.
float addInDouble(float sum, double value) { return static_cast<float>(double(sum) + value); }

}  // namespace

int32_t unitBucket(int32_t ix, int32_t iy, int32_t iz) {
    // Unsigned arithmetic makes overflow wrap and lets negative coordinates through. Cell (1, 2,
    // 3) gives 997 + 226 + 3 = 1226; cell (0, 0, -1) wraps to 2^32 - 1 and the mask leaves
    // 2097151, the last bucket.
    const uint32_t sum = 997u * uint32_t(ix) + 113u * uint32_t(iy) + uint32_t(iz);
    return int32_t(sum & uint32_t(kUnitHashBuckets - 1));
}

void buildPointHash(UnitHash& hash, int32_t scale, const std::vector<Point3d>& points,
                    const std::vector<Point3d>& colours) {
    if (points.size() != colours.size())
        throw "buildPointHash: points and colours differ in length";
    // Also resets leftOut, which the loop below only increments.
    freePointHash(hash);
    hash.scale = scale;
    hash.bucketHead.assign(kUnitHashBuckets, -1);
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3d& p = points[i];
        const Point3d& c = colours[i];
        int32_t ix, iy, iz;
        if (!cellCoordinate(p.x, scale, ix) || !cellCoordinate(p.y, scale, iy) ||
            !cellCoordinate(p.z, scale, iz)) {
            ++hash.leftOut;
            continue;
        }
        const bool coloured = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) > 0.0001;
        // link addresses the slot that holds an index, either the bucket head or a cell's next
        // entry. After the walk it refers to the matching cell or to the -1 slot where a new cell
        // is to be attached.
        int32_t* link = &hash.bucketHead[size_t(unitBucket(ix, iy, iz))];
        while (*link >= 0) {
            const UnitCell& candidate = hash.cells[size_t(*link)];
            if (candidate.ix == ix && candidate.iy == iy && candidate.iz == iz) break;
            link = &hash.nextInBucket[size_t(*link)];
        }
        if (*link >= 0) {
            UnitCell& cell = hash.cells[size_t(*link)];
            cell.positionSum[0] = addInDouble(cell.positionSum[0], p.x);
            cell.positionSum[1] = addInDouble(cell.positionSum[1], p.y);
            cell.positionSum[2] = addInDouble(cell.positionSum[2], p.z);
            ++cell.count;
            if (coloured) {
                cell.colourSum[0] = addInDouble(cell.colourSum[0], c.x);
                cell.colourSum[1] = addInDouble(cell.colourSum[1], c.y);
                cell.colourSum[2] = addInDouble(cell.colourSum[2], c.z);
                ++cell.colouredCount;
            }
            continue;
        }
        // A new cell at the end of its bucket's chain.
        *link = int32_t(hash.cells.size());
        // Must come after the write through link: link may point into nextInBucket, and growing
        // that vector can move its storage. One entry is added per cell, keeping it parallel to
        // cells.
        hash.nextInBucket.push_back(-1);
        UnitCell created{ix,
                         iy,
                         iz,
                         {0.0f, 0.0f, 0.0f},
                         {float(p.x), float(p.y), float(p.z)},
                         1,
                         coloured ? 1 : 0};
        if (coloured) {
            created.colourSum[0] = float(c.x);
            created.colourSum[1] = float(c.y);
            created.colourSum[2] = float(c.z);
        }
        hash.cells.push_back(created);
    }
    if (hash.leftOut > 0) traceValue(hash.leftOut, " buildPointHash leftOut");
}

void freePointHash(UnitHash& hash) {
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    std::vector<int32_t>().swap(hash.bucketHead);
    std::vector<int32_t>().swap(hash.nextInBucket);
    std::vector<UnitCell>().swap(hash.cells);
    hash.leftOut = 0;
}

std::vector<int32_t> bucketCells(const UnitHash& hash, int32_t b) {
    std::vector<int32_t> cells;
    if (hash.bucketHead.empty()) return cells;
    for (int32_t i = hash.bucketHead[size_t(b)]; i >= 0; i = hash.nextInBucket[size_t(i)])
        cells.push_back(i);
    return cells;
}

void mergeHashCells(const UnitHash& hash, int32_t unitMerge, std::vector<Point3d>& points,
                    std::vector<Point3d>& colours) {
    points.clear();
    colours.clear();
    if (hash.bucketHead.empty()) return;
    for (int32_t b = 0; b < kUnitHashBuckets; ++b) {
        for (int32_t i = hash.bucketHead[size_t(b)]; i >= 0; i = hash.nextInBucket[size_t(i)]) {
            const UnitCell& cell = hash.cells[size_t(i)];
            // Every stored cell has a count of at least 1, so a unitMerge of 1 or less keeps them
            // all and the division below never meets zero.
            if (cell.count < unitMerge) continue;
            const Point3d sum{cell.positionSum[0], cell.positionSum[1], cell.positionSum[2]};
            points.push_back(sum / double(cell.count));
            if (cell.colouredCount == 0) {
                colours.push_back(Point3d{255.0, 255.0, 255.0});
            } else {
                // Dividing by colouredCount keeps black points from darkening the mean: a red of
                // 200 and a black point give 200, not 100.
                const Point3d colourSum{cell.colourSum[0], cell.colourSum[1], cell.colourSum[2]};
                colours.push_back(colourSum / double(cell.colouredCount));
            }
        }
    }
}
