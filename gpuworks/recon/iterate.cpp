// reconData::iterate and runIteration: one refinement iteration of the
// current slice.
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
#include "refinement_stages.h"
#include "slice_error.h"
#include "slice_normalisation.h"
#include "trace_line.h"
#include "usable_point.h"

namespace {

// Coefficients of a new lens estimate are taken over only below this.
constexpr double kLargestCoefficient = 0.01;
// A new estimate moves the model a quarter of the way: from 0 towards 0.004 gives 0.001.
constexpr double kNewShare = 0.25;
constexpr float kNanPenalty = 1000.0f;
constexpr double kUnusablePenalty = 0.05;

void stageTag(const char* tag) {
    if (getDebugMode() != 0) trace_text(tag);
}

// Blends a new estimate into the model's coefficients when every one of
// them is small, asking for the inverse to be refitted.
void updateLens(sliceData& slice, const RefinementStages& stages) {
    pointCloudResult& model = *cloudResults;
    // The stage starts from the current coefficients and overwrites this copy, so a rejected
    // estimate leaves the model untouched.
    double k[3] = {model.correction.K0, model.correction.K1, model.correction.K2};
    stages.radial(slice, k);
    // The negated comparison also rejects NaN, and one bad coefficient discards all three.
    for (double c : k)
        if (!(std::fabs(static_cast<double>(static_cast<float>(c))) < kLargestCoefficient)) return;
    model.recomputeInverse = true;
    model.correction.K0 = kNewShare * k[0] + (1.0 - kNewShare) * model.correction.K0;
    model.correction.K1 = kNewShare * k[1] + (1.0 - kNewShare) * model.correction.K1;
    model.correction.K2 = kNewShare * k[2] + (1.0 - kNewShare) * model.correction.K2;
}

// Adds in double and rounds once to float, so the penalty is not rounded before the sum.
float addPenalty(float accumulator, double value) {
    return static_cast<float>(static_cast<double>(accumulator) + value);
}

}  // namespace

const RefinementStages& realRefinementStages() {
    // The initialisers follow the member order of RefinementStages; swapping two stages of the
    // same signature would compile unnoticed.
    static const RefinementStages stages = {
        normalizeSlice, refineCameraPoses,        correctAngle,      rankSlicePoints,
        bundleAdjust,   estimateRadialDistortion, measureSliceError, refinePixels};
    return stages;
}

void reconData::iterate(float& accumulator) {
    runIteration(*this, accumulator, realRefinementStages());
}

void runIteration(reconData& state, float& accumulator, const RefinementStages& stages) {
    INVARIANT(state.current != nullptr);
    sliceData& slice = *state.current;
    // Set before the first stage, so the slice counts as changed even if a later stage throws.
    slice.unsaved = true;

    stageTag("A");
    stages.normalize(slice);
    stageTag("B");
    stages.poses(slice, false);
    stageTag("C");
    stages.angle(slice);
    stageTag("D");
    stages.rank(slice, false);
    stages.bundle(state);
    stageTag("E");
    stages.rank(slice, false);
    slice.scale = 1.0;

    const int n = intKey(iterateBlock(), "iters");
    // With iters = 5 half is 2: passes 0 and 1 rank with false, passes 2 to 4 with true. A count
    // of 0 skips the loop, leaving only the opening round above.
    const int half = n >> 1;
    for (int i = 0; i < n; ++i) {
        stageTag("N");
        stages.normalize(slice);
        stageTag("A");
        stages.poses(slice, true);
        stageTag("B");
        stages.angle(slice);
        stageTag("E");
        stages.rank(slice, i >= half);
        stageTag("A");
        // The flag is false in the second pass only; the first pose call of each pass always gets
        // true.
        stages.poses(slice, i != 1);
        stageTag("B");
        stages.angle(slice);
        stageTag("E");
        stages.rank(slice, i >= half);
        // Comes last in the pass, so a changed lens first acts on the next pass or on the error
        // measured below.
        if (cloudResults->correctionOn) updateLens(slice, stages);
    }

    stageTag("F");
    stages.error(slice);
    accumulator = addPenalty(accumulator, slice.error);
    // Replaced before the point penalties are added; otherwise NaN would swallow them. A NaN error
    // with two unusable points ends near 1000.1.
    if (std::isnan(accumulator)) accumulator = kNanPenalty;

    int unusable = 0;
    for (Point3d& p : slice.GlobRes) {
        if (isUsablePoint(p)) continue;
        // Reset in place rather than erased, so the indices of the other points stay valid.
        p = Point3d{};
        ++unusable;
        accumulator = addPenalty(accumulator, kUnusablePenalty);
    }
    if (unusable != 0) traceValue(unusable, " cntNan");

    // Without the key the radius is 0 and the pixel stage is skipped. It runs after the error was
    // measured, so its effect is not in this iteration's accumulator.
    const float radius = optionalFloatKey(iterateBlock(), "fRefinePixels", 0.0f);
    if (radius > 0.0f) stages.pixels(slice, radius);
    stageTag("ITERATE end ");
}
