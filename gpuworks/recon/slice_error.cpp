/*
 * Measures how far the projected points of a slice lie from their observed image positions. The
 * slice's lens values are first written to its cameras, then blocks of cameras are averaged in
 * parallel, and the result goes into slice.error and a console line. It works on the global
 * pointRef and cloudResults, so both must be set.
 */
#include "slice_error.h"

#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "reconData.h"
#include "recon_context.h"
#include "slice_projection.h"
#include "usable_point.h"

namespace {

// The mean reprojection distance of camera `camera` over the points it sees;
// 0 when it sees none.
double cameraMeanError(const reconData& state, const sliceData& slice, const camRecord& camera) {
    const Matrix<double> P = sliceProjection(slice, camera);
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < slice.superMedB.size(); ++i) {
        const Point3d& X = slice.superMedB[i];
        Point2f o;
        if (!state.presentObservation(slice.hashindices[i], camera.imageIndex, o)) continue;
        if (!isUsablePoint(X)) continue;
        ++count;
        const Point3d q = projectPoint(P, X);
        const float dx = o.x - static_cast<float>(q.x);
        const float dy = o.y - static_cast<float>(q.y);
        sum += static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    return count != 0 ? sum / count : 0.0;
}

}  // namespace

void measureSliceError(sliceData& slice) {
    // Point i of superMedB is looked up through hashindices[i], so the index list must be at least
    // as long.
    INVARIANT(slice.hashindices.size() >= slice.superMedB.size());
    reconData& state = *pointRef;
    for (camRecord& camera : slice.cid) {
        camera.aspect = slice.aspect;
        camera.cx = slice.centerX;
        camera.cy = slice.centerY;
        setCameraFov(camera, static_cast<float>(slice.fov));
    }
    const int n = static_cast<int>(slice.cid.size());
    // Each block adds to its own entry, so the parallel blocks need no lock.
    double partial[BlockPool::kBlocks] = {};
    state.blocks.run(n, [&](int block, int begin, int end) {
        for (int c = begin; c < end; ++c)
            partial[block] += cameraMeanError(state, slice, slice.cid[c]);
    });
    const double r = 1.0 / static_cast<double>(n);
    // Each camera weighs the same, however many points it sees: means of 2.0 and 0 give 1.0. The
    // fixed order of the additions keeps the rounding independent of which block finishes first.
    slice.error = (partial[0] * r + partial[2] * r) + (partial[1] * r + partial[3] * r);

    ConsoleLine() << "Iter resut:" << std::setw(12) << slice.fov << std::setw(12) << slice.error
                  << std::setw(12) << slice.scale << std::setw(10) << slice.superMedB.size()
                  << std::setw(16) << slice.GlobRes.size() << "\n";

    cloudResults->DF_ANGLE = static_cast<float>(slice.fov);
    updateIntrinsics(*cloudResults);
}
