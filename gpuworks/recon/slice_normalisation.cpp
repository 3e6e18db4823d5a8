/*
 * Brings a slice's points and camera centres to a standard position and size, with the transform
 * taken from the points nearest the middle camera so that distant ones do not set it. Nothing in
 * the slice is written until a finite scale has come back, so a failed attempt leaves it whole.
 */
#include "slice_normalisation.h"

#include <cmath>
#include <vector>

#include "Matrix.h"
#include "point_normalization.h"
#include "point_transforms.h"
#include "ranking_record.h"
#include "recon_trace.h"
#include "sliceData.h"
#include "usable_point.h"

void normalizeSlice(sliceData& slice) {
    if (slice.GlobRes.empty() || slice.cid.empty()) return;
    const Point3d C = slice.cid[slice.cid.size() / 2].centre;
    std::vector<RankRecord> nearest;
    for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
        const Point3d& p = slice.GlobRes[i];
        if (!isUsablePoint(p)) continue;
        const double dx = C.x - p.x, dy = C.y - p.y, dz = C.z - p.z;
        nearest.push_back(RankRecord{static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz)),
                                     static_cast<int32_t>(i)});
    }
    sortRanking(nearest);
    // Integer division rounds down: 10 usable points give 7, 3 give 2, and 2 give 1, which is too
    // few.
    const int k = static_cast<int>(static_cast<uint32_t>(nearest.size()) * 70u / 100u);
    std::vector<Point3d> chosen;
    for (int j = 0; j < k; ++j) chosen.push_back(slice.GlobRes[nearest[j].index]);

    Matrix<double> M(4, 4);
    const double s = k >= 2 ? normalizePointsTransform(chosen, M, k) : NAN;
    if (!std::isfinite(s)) {
        traceValue(k, " normalizeSlice: too few points");
        return;
    }
    slice.scale *= s;
    const std::vector<Point3d> moved = transformPoints(M, slice.GlobRes);
    // The transform would shift unusable points too, so they are set to zero instead of taking
    // their moved position.
    for (size_t i = 0; i < slice.GlobRes.size(); ++i)
        slice.GlobRes[i] = isUsablePoint(slice.GlobRes[i]) ? moved[i] : Point3d{};
    for (size_t i = 0; i < slice.superMedB.size() && i < slice.GlobRes.size(); ++i)
        slice.superMedB[i] = slice.GlobRes[i];
    for (camRecord& camera : slice.cid) camera.centre = transformPoint(M, camera.centre);
}
