/*
 * Fits a slice onto the common frame by pairing its points with the placed points of the same
 * tracks. pairsOf gathers the point pairs, then adds apexes and camera centres as further support;
 * estimateSliceTransform fits them and reports how far the result bends the camera baseline. The
 * pairs depend on what earlier writes placed in the common tables, so the order in which slices
 * are fitted matters.
 */
#include "slice_transform_estimate.h"

#include <cmath>
#include <string>

#include "err.h"
#include "invariant.h"
#include "point_algebra.h"
#include "reconData.h"
#include "recon_keys.h"
#include "slice_pair_fit.h"
#include "transform_compose.h"
#include "trimmed_affine_fit.h"

using namespace point_algebra;

namespace {

constexpr double kCommonLimit = 1000.0;
constexpr size_t kFewestPairs = 4;

struct PairSettings {
    float tolerance = 0.0f;
    int mergeCameras = 0;
    float crossAdd = 0.0f;
};

PairSettings readSettings() {
    const psv& iterate = iterateBlock();
    PairSettings s;
    s.tolerance = floatKey(iterate, "maxPointTransLen");
    s.mergeCameras = intKey(iterate, "mergeCameras");
    s.crossAdd = floatKey(iterate, "cross_add");
    if (s.mergeCameras < 0)
        err("%s", ("estimateSliceTransform: [mergeCameras] is " + std::to_string(s.mergeCameras) +
                   ", it must be at least 0")
                      .c_str());
    return s;
}

SlicePairs pairsOf(const reconData& state, const sliceData& slice, const PairSettings& settings) {
    SlicePairs pairs;
    if (slice.cid.empty()) return pairs;
    const Point3d c = slice.cid[slice.cid.size() / 2].centre;
    // r0 is the middle camera's distance from the slice origin. With r0 = 8 and a tolerance of 3,
    // only points between 5 and 11 from that camera are paired.
    const double r0 = length(c);
    const float limit = static_cast<float>(slice.GlobRes.size()) * state.inlierShare;
    for (size_t j = 0; static_cast<float>(j) < limit; ++j) {
        INVARIANT(j < slice.GlobRes.size() && j < slice.hashindices.size());
        const int t = slice.hashindices[j];
        INVARIANT(t >= 0 && static_cast<size_t>(t) < state.bigPointTable.size() &&
                  static_cast<size_t>(t) < state.bigPointTableIsNCort.size());
        const Point3d& g = state.bigPointTable[t];
        // Written as a negated less-than so that a NaN length is rejected too.
        if (!(length(g) < kCommonLimit) || state.bigPointTableIsNCort[t] == 0) continue;
        if (!(std::fabs(length(slice.GlobRes[j] - c) - r0) < settings.tolerance)) continue;
        pairs.source.push_back(slice.GlobRes[j]);
        pairs.target.push_back(g);
    }
    // Counted before apexes and centres are added, so those cannot lift a slice over the minimum
    // in estimateSliceTransform.
    pairs.pointPairs = pairs.source.size();

    // Truncation makes a cross_add of 0.9 add nothing and 2.7 act as 2. Ten point pairs give three
    // apexes, and the tenth pair is in none.
    const double factor = std::trunc(static_cast<double>(settings.crossAdd));
    if (factor > 0.0) appendApexPairs(pairs.source, pairs.target, pairs.pointPairs / 3, factor);

    if (settings.mergeCameras > 0) {
        std::vector<Point3d> centres, entries;
        for (const camRecord& camera : slice.cid) {
            INVARIANT(camera.imageIndex >= 0 &&
                      static_cast<size_t>(camera.imageIndex) < state.bigCamTable.size());
            const Point3d& entry = state.bigCamTable[camera.imageIndex];
            // Dropped before sampling, so the step is taken over usable cameras and centres stays
            // parallel to entries.
            if (!(length(entry) < kCommonLimit)) continue;
            centres.push_back(camera.centre);
            entries.push_back(entry);
        }
        appendSampledPairs(pairs.source, pairs.target, centres, entries, settings.mergeCameras);
    }
    return pairs;
}

}  // namespace

SlicePairs sliceTransformPairs(const reconData& state, const sliceData& slice) {
    return pairsOf(state, slice, readSettings());
}

float estimateSliceTransform(const reconData& state, const sliceData& slice, Matrix<double>& T) {
    const PairSettings settings = readSettings();
    T = identityMatrix(4);
    const SlicePairs pairs = pairsOf(state, slice, settings);
    // Too few pairs leave T as the identity, and the 0 returned then means no measurement, not a
    // perfect fit.
    if (pairs.pointPairs < kFewestPairs) return 0.0f;
    trimmedAffineFit(pairs.source, pairs.target, T);
    if (slice.cid.size() < 2) return 0.0f;
    return static_cast<float>(baselineBend(slice, T));
}
