/*
 * Nudges stored track observations so that their reprojection residuals agree better with those of
 * nearby 3D points. refinePixels takes a leading run of the slice's points and finds their
 * neighbours once; then, camera by camera, cameraResiduals fills one shared residual buffer and
 * consensusStep turns it into a step per point. The buffer is complete before the first
 * observation of that camera moves, so no step depends on the order in which the points are
 * visited.
 */
#include "pixel_refinement.h"

#include <cmath>
#include <vector>

#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "radius_neighbours.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "slice_projection.h"

namespace {

constexpr size_t kFewestNeighbours = 8;
constexpr float kConsensusRadius = 3.5f;
constexpr float kLeash = 3.5f;
constexpr float kStepShare = 0.1f;

// Observation minus projection of each point of the set in `camera`; a
// missing observation (also outside the track's span, taken at the marker)
// is not corrected.
void cameraResiduals(const reconData& state, const sliceData& slice, const camRecord& camera,
                     int count, std::vector<Point2f>& e) {
    const Matrix<double> P = sliceProjection(slice, camera);
    const pointCloudResult& model = *cloudResults;
    for (int j = 0; j < count; ++j) {
        const Point3d q = projectPoint(P, slice.GlobRes[j]);
        const trackPoint* stored = state.observation(slice.hashindices[j], camera.imageIndex);
        Point2f o = stored != nullptr ? Point2f{stored->x, stored->y}
                                      : Point2f{kNotSeenMarker, kNotSeenMarker};
        // The comparison is strict, so the marker itself fails it and goes on as it is.
        if (o.x > kNotSeenMarker) o = applyLensCorrection(model.correction, o);
        e[j] = Point2f{o.x - static_cast<float>(q.x), o.y - static_cast<float>(q.y)};
    }
}

// The step of point i towards its neighbours' consensus; false when fewer
// than four neighbours agree.
bool consensusStep(const std::vector<Point2f>& e, int i, const std::vector<int32_t>& neighbours,
                   Point2f& step) {
    // The list must not be empty, as its size is a divisor below; refinePixels has already skipped
    // short lists.
    const float n = static_cast<float>(neighbours.size());
    float sx = 0.0f, sy = 0.0f;
    for (int32_t k : neighbours) {
        sx += e[k].x;
        sy += e[k].y;
    }
    const float mx = sx / n, my = sy / n;
    float ax = 0.0f, ay = 0.0f;
    int t = 0;
    for (int32_t k : neighbours) {
        const float dx = e[k].x - mx, dy = e[k].y - my;
        if (static_cast<float>(std::sqrt(dx * dx + dy * dy)) < kConsensusRadius) {
            ax += e[k].x;
            ay += e[k].y;
            ++t;
        }
    }
    if (t <= 3) return false;
    const float tf = static_cast<float>(t);
    // With a consensus of 3.0 and an own residual of 1.0 in x, the step is (3.0 - 1.0) * 0.1 =
    // 0.2.
    step = Point2f{(ax / tf - e[i].x) * kStepShare, (ay / tf - e[i].y) * kStepShare};
    return true;
}

}  // namespace

void refinePixels(sliceData& slice, float radius) {
    if (!cloudResults->correctionOn) return;
    INVARIANT(slice.hashindices.size() >= slice.GlobRes.size());
    reconData& state = *pointRef;
    const float leading = static_cast<float>(slice.GlobRes.size()) * state.inlierShare;
    int count = 0;
    // Rounds up: 10 points with a share of 0.25 give leading 2.5 and count 3. The size test caps
    // the count.
    while (count < static_cast<int>(slice.GlobRes.size()) && static_cast<float>(count) < leading)
        ++count;

    const std::vector<std::vector<int32_t>> neighbours =
        radiusNeighbours(slice.GlobRes, count, radius);
    int countNeig = 0;
    for (const std::vector<int32_t>& list : neighbours)
        if (list.size() >= kFewestNeighbours) ++countNeig;
    traceValue(countNeig, " countNeig");

    std::vector<Point2f> e(count);
    for (const camRecord& camera : slice.cid) {
        cameraResiduals(state, slice, camera, count, e);
        for (int i = 0; i < count; ++i) {
            if (neighbours[i].size() < kFewestNeighbours) continue;
            Point2f step;
            if (!consensusStep(e, i, neighbours[i], step)) continue;
            trackPoint* p = state.observation(slice.hashindices[i], camera.imageIndex);
            if (p == nullptr) continue;
            // This is the total shift since the stored copy, including the new step. The copy is
            // not changed here, so repeated calls share one leash instead of drifting 3.5 pixels
            // each.
            const float dx = p->x - p->xCopy + step.x, dy = p->y - p->yCopy + step.y;
            if (std::sqrt(dx * dx + dy * dy) < kLeash) {
                p->x += step.x;
                p->y += step.y;
            }
        }
    }
}
