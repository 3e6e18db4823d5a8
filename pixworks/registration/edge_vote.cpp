/*
 * Filters matches by local motion agreement in two passes: edges cast votes while matches stays
 * unchanged, then unsupported entries are cleared, so edge order cannot affect the result.
 */
#include "edge_vote.h"

#include <cmath>

#include "invariant.h"

namespace {

constexpr float kMostMotionDifference = 20.0f;

}  // namespace

int keepMatchesAlongEdges(const std::vector<Point3f>& current, const std::vector<Point3f>& previous,
                          const std::vector<VertexEdge>& edges, std::vector<int32_t>& matches) {
    INVARIANT(matches.size() == current.size());
    const int count = static_cast<int>(current.size());
    const int partners = static_cast<int>(previous.size());
    for (int32_t m : matches) INVARIANT(m >= -1 && m < partners);
    std::vector<int32_t> votes(count, 0);
    for (const VertexEdge& e : edges) {
        // With a <= b, these two bounds cover both ends.
        INVARIANT(e.a >= 0 && e.b < count && e.a <= e.b);
        const int32_t ma = matches[e.a], mb = matches[e.b];
        if (ma < 0 || mb < 0) continue;
        const Point3f &p = current[e.a], &q = current[e.b], &pa = previous[ma], &pb = previous[mb];
        const float dx = (p.x - pa.x) - (q.x - pb.x);
        const float dy = (p.y - pa.y) - (q.y - pb.y);
        const float dz = (p.z - pa.z) - (q.z - pb.z);
        // Strict: motions differing by (12, 16, 0) are exactly 20 apart and give no vote; neither
        // does a NaN length.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < kMostMotionDifference) {
            ++votes[e.a];
            ++votes[e.b];
        }
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Unmatched vertices never get votes, so they stay -1 and are not counted.
        if (votes[i] < 1)
            matches[i] = -1;
        else if (matches[i] >= 0)
            ++kept;
    }
    return kept;
}
