#pragma once

class reconData;
class sliceData;

// The stages that one refinement iteration runs, in the order of
// runIteration. The real ones are realRefinementStages(); tests of the
// driver put recording ones in their place.
struct RefinementStages {
    void (*normalize)(sliceData& slice);
    void (*poses)(sliceData& slice, bool keepCentres);
    void (*angle)(sliceData& slice);
    void (*rank)(sliceData& slice, bool flag);
    void (*bundle)(reconData& state);
    void (*radial)(const sliceData& slice, double K[3]);
    void (*error)(sliceData& slice);
    void (*pixels)(sliceData& slice, float radius);
};

// normalizeSlice, refineCameraPoses, correctAngle, rankSlicePoints,
// bundleAdjust, estimateRadialDistortion, measureSliceError, refinePixels.
const RefinementStages& realRefinementStages();

// One iteration of state.current with `stages` (reconData::iterate runs it
// with the real ones): unsaved := true; the opening normalize, poses(false),
// angle, rank(false), bundle, rank(false); scale := 1; "iters" passes of
// normalize, poses(true), angle, rank(i >= half), poses(i != 1), angle,
// rank(i >= half) and, while correction is on, the radial estimate blended
// 0.25 into the model when every coefficient rounds below 0.01; error;
// accumulator := float(accumulator + error), 1000 when NaN; each unusable
// point of GlobRes reset to (0, 0, 0) with 0.05 added (and "<n> cntNan");
// pixels with "fRefinePixels" when above 0. Debug mode traces the tags.
void runIteration(reconData& state, float& accumulator, const RefinementStages& stages);
