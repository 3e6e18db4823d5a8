#include "slice_transform_estimate.h"

#include <cmath>
#include <string>

#include "err.h"
#include "invariant.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "reconData.h"
#include "recon_keys.h"
#include "transform_compose.h"
#include "triangle_apex.h"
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
    const double r0 = length(c);
    const float limit = static_cast<float>(slice.GlobRes.size()) * state.inlierShare;
    for (size_t j = 0; static_cast<float>(j) < limit; ++j) {
        INVARIANT(j < slice.GlobRes.size() && j < slice.hashindices.size());
        const int t = slice.hashindices[j];
        INVARIANT(t >= 0 && static_cast<size_t>(t) < state.bigPointTable.size() &&
                  static_cast<size_t>(t) < state.bigPointTableIsNCort.size());
        const Point3d& g = state.bigPointTable[t];
        if (!(length(g) < kCommonLimit) || state.bigPointTableIsNCort[t] == 0) continue;
        if (!(std::fabs(length(slice.GlobRes[j] - c) - r0) < settings.tolerance)) continue;
        pairs.source.push_back(slice.GlobRes[j]);
        pairs.target.push_back(g);
    }
    pairs.pointPairs = pairs.source.size();

    const double factor = std::trunc(static_cast<double>(settings.crossAdd));
    const size_t triples = pairs.pointPairs / 3;
    if (factor > 0.0) {
        for (size_t i = 0; i < triples; ++i) {
            const Point3d s0 = pairs.source[3 * i], s1 = pairs.source[3 * i + 1],
                          s2 = pairs.source[3 * i + 2];
            const Point3d t0 = pairs.target[3 * i], t1 = pairs.target[3 * i + 1],
                          t2 = pairs.target[3 * i + 2];
            pairs.source.push_back(triangleApex(s2, s1, s0, factor));
            pairs.target.push_back(triangleApex(t2, t1, t0, factor));
        }
    }

    if (settings.mergeCameras > 0) {
        std::vector<Point3d> centres, entries;
        for (const camRecord& camera : slice.cid) {
            INVARIANT(camera.imageIndex >= 0 &&
                      static_cast<size_t>(camera.imageIndex) < state.bigCamTable.size());
            const Point3d& entry = state.bigCamTable[camera.imageIndex];
            if (!(length(entry) < kCommonLimit)) continue;
            centres.push_back(camera.centre);
            entries.push_back(entry);
        }
        const size_t q = centres.size();
        size_t step = q / static_cast<size_t>(settings.mergeCameras);
        if (step == 0) step = 1;
        for (size_t i = 0; i < q; i += step) {
            pairs.source.push_back(centres[i]);
            pairs.target.push_back(entries[i]);
        }
    }
    return pairs;
}

// The cosine of the angle at L0 between L1 - L0 and L0 - L4.
double bendCosine(const std::vector<Point3d>& L) {
    return dot(unitOrZero(L[1] - L[0]), unitOrZero(L[0] - L[4]));
}

}  // namespace

SlicePairs sliceTransformPairs(const reconData& state, const sliceData& slice) {
    return pairsOf(state, slice, readSettings());
}

float estimateSliceTransform(const reconData& state, const sliceData& slice, Matrix<double>& T) {
    const PairSettings settings = readSettings();
    T = identityMatrix(4);
    const SlicePairs pairs = pairsOf(state, slice, settings);
    if (pairs.pointPairs < kFewestPairs) return 0.0f;
    trimmedAffineFit(pairs.source, pairs.target, T);
    if (slice.cid.size() < 2) return 0.0f;

    const size_t h = slice.cid.size() / 2;
    const Point3d c0 = slice.cid[h].centre, c1 = slice.cid[h - 1].centre;
    const Point3d back0 = -1.0 * c0, back1 = -1.0 * c1;
    const std::vector<Point3d> L = {c0, c1, back0, back1, 0.5 * (back0 - c1)};
    const double a0 = std::acos(static_cast<float>(bendCosine(L)));
    const double a1 = std::acos(static_cast<float>(bendCosine(transformPoints(T, L))));
    return static_cast<float>(a0 - a1);
}
