// reconData::iterate: one refinement iteration of the current slice.
#include <cmath>

#include "angle_correction.h"
#include "bundle_adjust_hook.h"
#include "camera_pose_stage.h"
#include "invariant.h"
#include "pixel_refinement.h"
#include "pointCloudResult.h"
#include "point_ranking.h"
#include "radial_distortion.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "recon_trace.h"
#include "slice_error.h"
#include "slice_normalisation.h"
#include "trace_line.h"
#include "usable_point.h"

namespace {

// Coefficients of a new lens estimate are taken over only below this.
constexpr double kLargestCoefficient = 0.01;
constexpr double kNewShare = 0.25;
constexpr float kNanPenalty = 1000.0f;
constexpr double kUnusablePenalty = 0.05;

void stageTag(const char* tag) {
    if (getDebugMode() != 0) trace_text(tag);
}

// Blends a new estimate into the model's coefficients when every one of
// them is small, asking for the inverse to be refitted.
void updateLens(sliceData& slice) {
    pointCloudResult& model = *cloudResults;
    double k[3] = {model.correction.K0, model.correction.K1, model.correction.K2};
    estimateRadialDistortion(slice, k);
    for (double c : k)
        if (!(std::fabs(static_cast<double>(static_cast<float>(c))) < kLargestCoefficient)) return;
    model.recomputeInverse = true;
    model.correction.K0 = kNewShare * k[0] + (1.0 - kNewShare) * model.correction.K0;
    model.correction.K1 = kNewShare * k[1] + (1.0 - kNewShare) * model.correction.K1;
    model.correction.K2 = kNewShare * k[2] + (1.0 - kNewShare) * model.correction.K2;
}

float addPenalty(float accumulator, double value) {
    return static_cast<float>(static_cast<double>(accumulator) + value);
}

}  // namespace

void reconData::iterate(float& accumulator) {
    INVARIANT(current != nullptr);
    sliceData& slice = *current;
    slice.unsaved = true;

    stageTag("A");
    normalizeSlice(slice);
    stageTag("B");
    refineCameraPoses(slice, false);
    stageTag("C");
    correctAngle(slice);
    stageTag("D");
    rankSlicePoints(slice, false);
    bundleAdjust(*this);
    stageTag("E");
    rankSlicePoints(slice, false);
    slice.scale = 1.0;

    const int n = intKey(iterateBlock(), "iters");
    const int half = n >> 1;
    for (int i = 0; i < n; ++i) {
        stageTag("N");
        normalizeSlice(slice);
        stageTag("A");
        refineCameraPoses(slice, true);
        stageTag("B");
        correctAngle(slice);
        stageTag("E");
        rankSlicePoints(slice, i >= half);
        stageTag("A");
        refineCameraPoses(slice, i != 1);
        stageTag("B");
        correctAngle(slice);
        stageTag("E");
        rankSlicePoints(slice, i >= half);
        if (cloudResults->correctionOn) updateLens(slice);
    }

    stageTag("F");
    measureSliceError(slice);
    accumulator = addPenalty(accumulator, slice.error);
    if (std::isnan(accumulator)) accumulator = kNanPenalty;

    int unusable = 0;
    for (Point3d& p : slice.GlobRes) {
        if (isUsablePoint(p)) continue;
        p = Point3d{};
        ++unusable;
        accumulator = addPenalty(accumulator, kUnusablePenalty);
    }
    if (unusable != 0) traceValue(unusable, " cntNan");

    const float radius = optionalFloatKey(iterateBlock(), "fRefinePixels", 0.0f);
    if (radius > 0.0f) refinePixels(slice, radius);
    stageTag("ITERATE end ");
}
