/*
 * Fits two radial coefficients as a homogeneous linear problem. Each accepted observation gives
 * one row of three terms, and only the sum of the rows' outer products is kept, so the solve stays
 * 3 x 3 however many points enter. The null vector is then divided by its first element to give
 * the coefficients.
 */
#include "radial_distortion.h"

#include <cmath>
#include <vector>

#include "Matrix.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "slice_projection.h"
#include "svd_solvers.h"
#include "usable_point.h"

namespace {

// float(float(sqrt(|d|^2)) s): the length of d in units of the correction
// scale, rounded as the stage rounds it.
float scaledRadius(float dx, float dy, double inverseScale) {
    const float squared = dx * dx + dy * dy;
    const float length = static_cast<float>(std::sqrt(static_cast<double>(squared)));
    return static_cast<float>(length * inverseScale);
}

}  // namespace

void estimateRadialDistortion(const sliceData& slice, double K[3]) {
    const reconData& state = *pointRef;
    const double inverseScale = cloudResults->correctionScale_inv;
    Matrix<double> S(3, 3);
    // Truncates: 7 points with a share of 0.5 give m = 3. No points give 0, and then no projection
    // is built.
    const int m = static_cast<int>(static_cast<float>(slice.GlobRes.size()) * state.inlierShare);
    for (const camRecord& camera : slice.cid) {
        if (m <= 0) continue;
        const Matrix<double> P = sliceProjection(slice, camera);
        for (int j = 0; j < m; ++j) {
            const Point3d& X = slice.GlobRes[j];
            if (!isUsablePoint(X)) continue;
            const Point3d q = projectPoint(P, X);
            // GlobRes and hashindices run in parallel: entry j of both belongs to the same track.
            const trackPoint* o = state.observation(slice.hashindices[j], camera.imageIndex);
            // Checked before the radius is taken, as a not-seen marker would otherwise enter the
            // sums as a huge radius.
            if (o == nullptr || !isSeen(*o)) continue;
            const float r = scaledRadius(o->x - slice.centerX, o->y - slice.centerY, inverseScale);
            const float rp = scaledRadius(static_cast<float>(q.x) - slice.centerX,
                                          static_cast<float>(q.y) - slice.centerY, inverseScale);
            const double d = static_cast<double>(r) - static_cast<double>(rp);
            const double r1 = r;
            // One row v, with v . x = 0 for a perfect fit: r = 2 and rp = 2.2 give (-0.2, 8, 32).
            const double v[3] = {d, r1 * r1 * r1, r1 * r1 * r1 * r1 * r1};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) S.at(a, b) += v[a] * v[b];
        }
    }
    std::vector<double> x(3, 0.0);
    try {
        solveHomogeneous(S, x);
    } catch (const char* text) {
        traceValue(text, " mess");
        // Discards whatever the solve left in x; the next line then makes x[0] 1, so K becomes 0
        // without a division by 0.
        x.assign(3, 0.0);
    }
    // The null vector's sign is arbitrary but cancels in the ratios below.
    if (std::fabs(x[0]) < 1e-10) x[0] = 1.0;
    K[0] = x[1] / x[0];
    K[1] = x[2] / x[0];
    K[2] = 0.0;
}
