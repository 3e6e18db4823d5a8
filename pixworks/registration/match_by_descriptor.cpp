/*
 * Pairs the vertices of two frames without a known transform, using a 1-D descriptor key to limit
 * each query to three neighbouring buckets. The key is derived from s and applied to both frames,
 * so it has to exist before anything is bucketed. Each q vertex picks its best s vertex, and
 * edgeFilter3D then drops the pairs that no edge of s supports. keyBuckets belongs to the matcher
 * and is refilled by each call.
 */
#include <algorithm>
#include <cmath>

#include "VertexMatcher.h"
#include "truncate_toward_zero.h"

namespace {

float squaredDifference(const float* a, const float* b) {
    float sum = 0.0f;
    for (int k = 0; k < 12; ++k) {
        const float d = a[k] - b[k];
        sum += d * d;
    }
    return sum;
}

// The 1-D key of frame s: a descriptor's squared distance to a quarter of
// s's mean descriptor, scaled so that s's distances span about 1.3 x 128.
struct DescriptorKey {
    float ref[12] = {};
    float lo = 0.0f;
    float inv = 0.0f;

    float distance(const RegVertex& v) const { return squaredDifference(ref, v.attr); }
    // Not finite or out of range: a negative key.
    int32_t operator()(float d) const {
        const float scaled = (d - lo) * inv * 128.0f;
        // With lo = 2 and hi = 6, d = 4 gives 0.5 x 128 x 1.3 = 83.2, key 83, and d = hi gives
        // 166.
        return truncateTowardZero(static_cast<double>(scaled) * 1.3);
    }
};

DescriptorKey keyOf(const RegFrame& s, std::vector<float>& distances) {
    DescriptorKey key;
    const int32_t ns = static_cast<int32_t>(s.vertices.size());
    float sum[12] = {};
    for (const RegVertex& v : s.vertices) {
        for (int k = 0; k < 12; ++k) sum[k] += v.attr[k];
    }
    for (int k = 0; k < 12; ++k) key.ref[k] = sum[k] / static_cast<float>(4 * ns);
    float lo = 1000.0f;
    float hi = 0.0f;
    distances.resize(ns);
    for (int32_t i = 0; i < ns; ++i) {
        distances[i] = key.distance(s.vertices[i]);
        lo = std::min(lo, distances[i]);
        hi = std::max(hi, distances[i]);
    }
    key.lo = lo;
    // If all distances are equal and at most 1000, inv is infinite and the keys come out negative:
    // vertices and queries then meet in bucket 0 and the search becomes a full scan.
    key.inv = 1.0f / (hi - lo);
    return key;
}

}  // namespace

void VertexMatcher::matchByDescriptor(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out) {
    const int32_t ns = static_cast<int32_t>(s.vertices.size());
    out.assign(ns, -1);
    for (std::vector<int32_t>& bucket : keyBuckets) bucket.clear();
    std::vector<float> distances;
    const DescriptorKey key = keyOf(s, distances);
    constexpr int32_t kLast = kKeyBuckets - 1;
    for (int32_t i = 0; i < ns; ++i) keyBuckets[std::clamp(key(distances[i]), 0, kLast)].push_back(i);

    const int32_t nq = static_cast<int32_t>(q.vertices.size());
    for (int32_t j = 0; j < nq; ++j) {
        const RegVertex& query = q.vertices[j];
        const int32_t k = key(key.distance(query));
        // The window stays three buckets wide at both ends, so b needs no bounds check: k = 1 and
        // k = -5 both search 0 to 2.
        const int32_t first = k >= kLast ? kLast - 2 : (k <= 0 ? 0 : k - 1);
        int32_t best = -1;
        float bound = 10000.0f;
        for (int32_t b = first; b <= first + 2; ++b) {
            for (int32_t i : keyBuckets[b]) {
                const RegVertex& candidate = s.vertices[i];
                const float dx = candidate.x - query.x;
                const float dy = candidate.y - query.y;
                // The logarithm damps distance: 9 apart weighs 2.3, 99 apart only 4.6. At distance
                // 0 the score is 0 whatever the descriptors.
                const float spread = static_cast<float>(std::log(static_cast<double>(1.0f + std::sqrt(dx * dx + dy * dy))));
                const float score = spread * squaredDifference(candidate.attr, query.attr);
                if (score < bound) {
                    best = i;
                    bound = score;
                }
            }
        }
        // When several queries choose the same s vertex, the last one stays, whatever its score.
        if (best >= 0) out[best] = j;
    }
    edgeFilter3D(s, q, out);
}

void VertexMatcher::edgeFilter3D(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out) const {
    const double limit = static_cast<double>(static_cast<float>(config.dataX) * 0.0052083335f) * 0.8;
    std::vector<int32_t> hits(s.vertices.size(), 0);
    for (const RegEdge& edge : s.edges) {
        const int32_t ma = out[edge.a];
        const int32_t mb = out[edge.b];
        if (ma < 0 || mb < 0) continue;
        const RegVertex& va = s.vertices[edge.a];
        const RegVertex& vb = s.vertices[edge.b];
        const RegVertex& wa = q.vertices[ma];
        const RegVertex& wb = q.vertices[mb];
        // Compares the displacements of the edge's two ends, so a shift common to both cancels
        // out. With dataX = 640 they may differ by just under 2.67.
        const float dx = (va.x - wa.x) - (vb.x - wb.x);
        const float dy = (va.y - wa.y) - (vb.y - wb.y);
        const float dz = (va.z - wa.z) - (vb.z - wb.z);
        if (static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)) < limit) {
            ++hits[edge.a];
            ++hits[edge.b];
        }
    }
    // Removal waits until every edge is counted, so edge order does not matter. A vertex without
    // edges loses its partner.
    for (size_t i = 0; i < out.size(); ++i) {
        if (hits[i] < 1) out[i] = -1;
    }
}
