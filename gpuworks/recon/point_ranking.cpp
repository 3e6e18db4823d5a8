/*
 * Ranks a slice's points by how badly they reproject and moves the better ones to the front.
 * rankCamera folds one camera into a list of running worst distances; rankSlicePoints runs it over
 * blocks of cameras, merges the lists, sorts, reorders the slice and refills superMedB from its
 * new front.
 */
#include "point_ranking.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "invariant.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "ranking_record.h"
#include "reconData.h"
#include "recon_context.h"
#include "slice_point_order.h"
#include "slice_projection.h"
#include "usable_point.h"

namespace {

// Raises worst[i] to camera's distances of the usable points it sees and
// grows it by 1.1 for the points it does not.
void rankCamera(const reconData& state, const sliceData& slice, const camRecord& camera,
                std::vector<float>& worst) {
    const Matrix<double> P = sliceProjection(slice, camera);
    for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
        const Point3d& X = slice.GlobRes[i];
        // Unusable points stay at 0 here; rankSlicePoints pushes them back with its 10000 penalty.
        if (!isUsablePoint(X)) continue;
        const Point3d q = projectPoint(P, X);
        Point2f o;
        if (state.presentObservation(slice.hashindices[i], camera.imageIndex, o)) {
            const float dx = o.x - static_cast<float>(q.x);
            const float dy = o.y - static_cast<float>(q.y);
            const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            if (d > worst[i]) worst[i] = d;
        } else {
            // Acts on the running value, so camera order matters: a distance of 2.0 followed by a
            // miss gives 2.2, but a miss before it leaves 0 and the result is 2.0.
            worst[i] = static_cast<float>(worst[i] * 1.1);
        }
    }
}

}  // namespace

void rankSlicePoints(sliceData& slice, bool flag) {
    if (slice.GlobRes.empty()) return;
    INVARIANT(slice.hashindices.size() == slice.GlobRes.size());
    const reconData& state = *pointRef;
    pointCloudResult& model = *cloudResults;
    const size_t count = slice.hashindices.size();
    const int n = static_cast<int>(slice.cid.size());

    // One list per block, so blocks running at the same time never write the same element.
    std::vector<float> part[BlockPool::kBlocks];
    for (std::vector<float>& p : part) p.assign(count, 0.0f);
    pointRef->blocks.run(n, [&](int block, int begin, int end) {
        for (int c = begin; c < end; ++c) rankCamera(state, slice, slice.cid[c], part[block]);
    });
    std::vector<float> worst(count, 0.0f);
    for (const std::vector<float>& p : part)
        for (size_t i = 0; i < count; ++i)
            if (p[i] > worst[i]) worst[i] = p[i];

    const bool keepOrder = model.correctionOn && flag;
    if (keepOrder && !model.fullRun) model.recomputeInverse = true;

    const float r = static_cast<float>(1.0 / n);
    std::vector<RankRecord> rank;
    rank.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        float value = r * worst[i];
        if (!isUsablePoint(slice.GlobRes[i])) value += 10000.0f;
        rank.push_back(RankRecord{value, static_cast<int32_t>(i)});
    }
    sortRanking(rank);
    const float share = state.inlierShare;
    // Truncates: 10 points with a share of 0.75 shuffle the leading 7 and leave the last 3 in
    // sorted order.
    const int cut = static_cast<int>(static_cast<float>(rank.size()) * share);
    if (!keepOrder && cut > 0) shuffleLeading(rank, cut);

    std::vector<int32_t> positions;
    positions.reserve(count);
    for (const RankRecord& record : rank) positions.push_back(record.index);
    // Has to precede the refill of superMedB, which copies from the front of the reordered
    // GlobRes.
    reorderSlicePoints(slice, positions);

    const int m = std::min(static_cast<int>(static_cast<float>(count) * share), state.maxPoints);
    slice.superMedB.clear();
    // The second bound keeps the index inside GlobRes if the share exceeds 1.
    for (int j = 0; j < m && j < static_cast<int>(count); ++j)
        slice.superMedB.push_back(slice.GlobRes[j]);
}
