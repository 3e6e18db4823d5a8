/*
 * Rearranges a slice's track ids and points by one list of positions, keeping the two parallel.
 */
#include "slice_point_order.h"

#include "invariant.h"
#include "sliceData.h"

void reorderSlicePoints(sliceData& slice, const std::vector<int32_t>& positions) {
    // Built aside, because writing in place could overwrite an entry that a later position still
    // has to read.
    std::vector<int32_t> tracks;
    std::vector<Point3d> points;
    tracks.reserve(positions.size());
    points.reserve(positions.size());
    for (int32_t k : positions) {
        INVARIANT(k >= 0 && static_cast<size_t>(k) < slice.hashindices.size() &&
                  static_cast<size_t>(k) < slice.GlobRes.size());
        tracks.push_back(slice.hashindices[k]);
        points.push_back(slice.GlobRes[k]);
    }
    slice.hashindices = std::move(tracks);
    slice.GlobRes = std::move(points);
}
