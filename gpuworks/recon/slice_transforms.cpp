/*
 * Matches the points of two neighbouring slices and fits the affine map that carries one onto the
 * other. neighbourPairs looks up shared tracks through a table indexed by track id, then appends
 * apex pairs and camera-centre pairs to the same two lists. estimateSlicePairTransform passes
 * those lists to trimmedAffineFit and measures the resulting map with baselineBend. Both lists
 * grow in step, since entry k of one must belong to entry k of the other.
 */
#include "slice_transforms.h"

#include <cmath>
#include <string>
#include <vector>

#include "err.h"
#include "invariant.h"
#include "point_algebra.h"
#include "reconData.h"
#include "recon_keys.h"
#include "slice_pair_fit.h"
#include "trimmed_affine_fit.h"
#include "usable_point.h"

using namespace point_algebra;

namespace {

// neighbourPairs uses the ids as subscripts of a table with bigPointTable.size() entries, so an id
// out of range would reach outside it.
void checkSlice(const reconData& state, const sliceData& slice) {
    INVARIANT(slice.hashindices.size() >= slice.GlobRes.size());
    for (size_t j = 0; j < slice.GlobRes.size(); ++j)
        INVARIANT(slice.hashindices[j] >= 0 &&
                  static_cast<size_t>(slice.hashindices[j]) < state.bigPointTable.size());
}

}  // namespace

int mergeCamerasKey() {
    const int value = intKey(iterateBlock(), "mergeCameras");
    if (value < 0)
        err("%s",
            ("[mergeCameras] is " + std::to_string(value) + ", it must be at least 0").c_str());
    return value;
}

SlicePairs neighbourPairs(const reconData& state, const sliceData& source,
                          const sliceData& target) {
    checkSlice(state, source);
    checkSlice(state, target);
    if (source.cid.size() < 2) {
        const std::string image =
            source.cid.empty() ? "none" : std::to_string(source.cid[0].imageIndex);
        err("%s", ("estimateSlicePairTransform: the slice of first image " + image +
                   " has fewer than two cameras")
                      .c_str());
    }

    // -1 marks a track that has no point in the source's leading share.
    std::vector<int> index(state.bigPointTable.size(), -1);
    const float f1 = static_cast<float>(source.GlobRes.size()) * state.inlierShare;
    // With 10 points and a share of 0.25, f1 is 2.5 and j takes 0, 1 and 2. If a track occurs
    // twice, the later position wins.
    for (size_t j = 0; j < source.GlobRes.size() && static_cast<float>(j) < f1; ++j)
        index[source.hashindices[j]] = static_cast<int>(j);

    const float tolerance = floatKey(iterateBlock(), "maxPointTransLen");
    const int mergeCameras = mergeCamerasKey();
    const float crossAdd = floatKey(iterateBlock(), "cross_add");

    const Point3d C = source.cid[source.cid.size() / 2].centre;
    const double R = length(C);
    SlicePairs pairs;
    std::vector<Point3d>& A = pairs.source;
    std::vector<Point3d>& B = pairs.target;
    const float f2 = static_cast<float>(target.GlobRes.size()) * state.inlierShare;
    for (size_t j = 0; j < target.GlobRes.size() && static_cast<float>(j) < f2; ++j) {
        const int i = index[target.hashindices[j]];
        if (i == -1) continue;
        const Point3d& p = source.GlobRes[i];
        // With R = 5 and a tolerance of 0.5, p must lie between 4.5 and 5.5 from C. The negated
        // test also drops a NaN distance.
        if (!(std::fabs(length(p - C) - R) < static_cast<double>(tolerance))) continue;
        const Point3d& q = target.GlobRes[j];
        if (isUsablePoint(p) && isUsablePoint(q)) {
            A.push_back(p);
            B.push_back(q);
        }
    }
    // Taken here because the steps below lengthen A with pairs that are not points.
    pairs.pointPairs = A.size();

    // "cross_add" truncated toward zero (NaN adds nothing).
    const double factor = std::trunc(static_cast<double>(crossAdd));
    // Eleven pairs make 3 triples. A "cross_add" of 2.7 gives factor 2, while 0.9 gives 0 and adds
    // nothing.
    if (factor > 0.0) appendApexPairs(A, B, A.size() / 3, factor);

    if (mergeCameras != 0) {
        std::vector<Point3d> CA, CB;
        for (const camRecord& a : source.cid)
            for (const camRecord& b : target.cid)
                if (a.imageIndex == b.imageIndex) {
                    CA.push_back(a.centre);
                    CB.push_back(b.centre);
                }
        appendSampledPairs(A, B, CA, CB, mergeCameras);
    }
    return pairs;
}

float estimateSlicePairTransform(const reconData& state, const sliceData& source,
                                 const sliceData& target, Matrix<double>& M, int& pairCount) {
    const SlicePairs pairs = neighbourPairs(state, source, target);
    trimmedAffineFit(pairs.source, pairs.target, M);
    pairCount = static_cast<int>(pairs.pointPairs);
    return static_cast<float>(baselineBend(source, M));
}
