/*
 * Finds the shift between two point sets by voting, then refines it from the pairs that agree with
 * the winner. Previous points are first binned by strength, so each current point is compared with
 * a few bins instead of the whole set. The first pass fills a smoothed accumulator and takes its
 * peak; the second walks the same candidates and bins again, collecting pairs close to that peak.
 * Those pairs give both the refined translation and the input of the trimmed affine fit.
 */
#include "translation_vote.h"

#include <algorithm>
#include <cmath>

#include "affine_fit.h"
#include "box_filters.h"
#include "point_mapping.h"
#include "transform_compose.h"

namespace {

constexpr size_t kMostCandidates = 300;
constexpr int kStrengthBins = 16;

struct StrengthBins {
    float lo = 1000.0f;
    float range = 0.0f;
    float scale = 0.0f;
    std::vector<std::vector<size_t>> bins = std::vector<std::vector<size_t>>(kStrengthBins);

    // Two passes are needed because the bin scale depends on the final lo and range. The added
    // 0.0001 prevents a division by zero when strengths are equal and keeps the strongest point
    // out of bin 16: strengths 2 to 10 give scale 1.99998, so 10 maps to 15.9998, bin 15.
    explicit StrengthBins(const std::vector<Canny5Point>& points) {
        float hi = -1000.0f;
        for (const Canny5Point& q : points) {
            hi = std::max(hi, q.strength);
            lo = std::min(lo, q.strength);
        }
        range = static_cast<float>(static_cast<double>(hi - lo) + 0.0001);
        scale = 16.0f / range;
        for (size_t i = 0; i < points.size(); ++i) {
            const int b = binOf(points[i].strength);
            if (b >= 0 && b < kStrengthBins) bins[b].push_back(i);
        }
    }
    int binOf(float strength) const { return static_cast<int>((strength - lo) * scale); }

    // Calls visit(q) for the previous points of the bins around `strength`.
    template <class Visit>
    void around(float strength, const std::vector<Canny5Point>& points, Visit visit) const {
        // A bin is range / 16 wide, the same as the strength limit of the voting pass, so one
        // neighbour on either side covers its matches. Clamping both ends lets a strength outside
        // the previous range reach an edge bin or nothing.
        const int b = binOf(strength);
        for (int k = std::max(b - 1, 0); k <= std::min(b + 1, kStrengthBins - 1); ++k)
            for (size_t i : bins[k]) visit(points[i]);
    }
};

// Squared distance without a root; identical descriptors give 0, which the vote turns into the
// largest weight, 1 / 0.001 = 1000.
float descriptorDistance(const Canny5Point& p, const Canny5Point& q) {
    float D = 0.0f;
    for (int k = 0; k < 12; ++k) {
        const float d = p.descriptor[k] - q.descriptor[k];
        D += d * d;
    }
    return D;
}

}  // namespace

std::pair<float, float> voteTranslation(const Canny5Level& level, float rotation,
                                        const std::vector<Canny5Point>& previousPoints,
                                        float radius, Matrix<float>& fit, int32_t& count,
                                        int32_t xShift) {
    // A negative radius would square to a disc wider than the accumulator.
    radius = std::max(radius, 0.0f);
    const float c = std::cos(rotation);
    const float s = std::sin(rotation);
    const float cx = level.centreX;
    const float cy = level.centreY;

    std::vector<std::pair<float, const Canny5Point*>> candidates;
    for (const Canny5Point& p : level.points) {
        // xShift moves the selection disc but does not enter the translations computed below.
        const float dx = static_cast<float>(p.x + xShift) - cx;
        const float dy = static_cast<float>(p.y) - cy;
        const float d2 = dx * dx + dy * dy;
        if (d2 < radius * radius) candidates.emplace_back(d2, &p);
    }
    // Stable on distance alone, so equally distant points keep their order in the level and the
    // cut at kMostCandidates is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t n = std::min(candidates.size(), kMostCandidates);

    // The margin keeps every accepted translation inside the accumulator: radius 10 gives h = 14,
    // and a component between -10 and 10 lands on index 4 to 23 of 28.
    const int h = static_cast<int>(radius + 4.0f);
    Matrix<float> votes(2 * h, 2 * h);
    const StrengthBins bins(previousPoints);

    // Rotates q about the centre and subtracts it from p. With a quarter turn (c = 0, s = 1), q at
    // offset (3, 0) moves to (0, 3), so p at offset (2, 5) yields (2, 2).
    auto translationOf = [&](const Canny5Point& p, const Canny5Point& q) {
        const float qx = static_cast<float>(q.x) - cx;
        const float qy = static_cast<float>(q.y) - cy;
        return std::pair<float, float>{(static_cast<float>(p.x) - cx) - (c * qx - s * qy),
                                       (static_cast<float>(p.y) - cy) - (s * qx + c * qy)};
    };
    for (size_t i = 0; i < n; ++i) {
        const Canny5Point& p = *candidates[i].second;
        bins.around(p.strength, previousPoints, [&](const Canny5Point& q) {
            if (!(std::fabs(q.strength - p.strength) < bins.range * 0.0625f)) return;
            const auto [tx, ty] = translationOf(p, q);
            if (!(tx * tx + ty * ty < radius * radius)) return;
            const double w = 1.0 / (static_cast<double>(descriptorDistance(p, q)) + 0.001);
            // The index is positive here, so the cast rounds down: with h = 14, tx = -0.5 goes to
            // column 13, which reads back as -1.
            float& cell = votes[static_cast<int>(ty + h)][static_cast<int>(tx + h)];
            cell = static_cast<float>(cell + w);
        });
    }
    // Smoothing lets votes that fell on both sides of a cell border support one peak.
    for (int k = 0; k < 3; ++k) lowPass(votes, 3);

    float best = 0.0f;
    int px = 0, py = 0;
    for (int r = 0; r < 2 * h; ++r) {
        for (int col = 0; col < 2 * h; ++col) {
            const int ix = col - h, iy = r - h;
            // Smoothing can carry votes past the disc, so the limit is tested again on the cells.
            if (!(static_cast<float>(ix * ix + iy * iy) < radius * radius)) continue;
            if (votes[r][col] > best) {
                best = votes[r][col];
                px = ix;
                py = iy;
            }
        }
    }

    count = 0;
    float sx = 0.0f, sy = 0.0f;
    std::vector<Point2f> current, previous;
    for (size_t i = 0; i < n; ++i) {
        const Canny5Point& p = *candidates[i].second;
        bins.around(p.strength, previousPoints, [&](const Canny5Point& q) {
            // This limit is absolute, unlike the one in the voting pass, but the three searched
            // bins still bound it. One point may enter several pairs.
            if (!(std::fabs(q.strength - p.strength) < 0.9f)) return;
            auto [tx, ty] = translationOf(p, q);
            tx -= static_cast<float>(px);
            ty -= static_cast<float>(py);
            if (!(tx * tx + ty * ty < 6.25f)) return;
            current.push_back(Point2f{static_cast<float>(p.x), static_cast<float>(p.y)});
            previous.push_back(Point2f{static_cast<float>(q.x), static_cast<float>(q.y)});
            sx += tx;
            sy += ty;
            ++count;
        });
    }
    // The fit runs from current to previous, opposite to the returned translation, and on plain
    // level coordinates. It precedes the count test so that fit is overwritten even without pairs.
    fitAffineTrimmed(current, previous, fit);
    if (count == 0) return {static_cast<float>(px), static_cast<float>(py)};
    // Adds the mean residual to the peak: peak (3, -2) with residuals (0.5, 0.25) and (0.7, 0.05)
    // returns (3.6, -1.85).
    const float k = static_cast<float>(1.0 / count);
    return {static_cast<float>(px) + sx * k, static_cast<float>(py) + sy * k};
}

void fitAffineTrimmed(const std::vector<Point2f>& from, const std::vector<Point2f>& to,
                      Matrix<float>& fit) {
    fit = identityMatrixF(3);
    estimateAffine(from, to, fit);
    // Lists of different length have already thrown in estimateAffine, so indexing `to` by the
    // positions of `from` is valid below.
    const std::vector<Point2f> mapped = applyHomographyToPoints(fit, from);
    std::vector<std::pair<float, size_t>> residuals;
    for (size_t i = 0; i < from.size(); ++i) {
        const float ex = to[i].x - mapped[i].x;
        const float ey = to[i].y - mapped[i].y;
        residuals.emplace_back(std::sqrt(ex * ex + ey * ey), i);
    }
    std::sort(residuals.begin(), residuals.end());
    // Truncation drops at least one pair from a non-empty list: 10 pairs keep 9, 40 keep 38, and a
    // single pair keeps none.
    const size_t keep = std::min(
        static_cast<size_t>(static_cast<double>(from.size()) * 0.9500000000000001), from.size());
    std::vector<Point2f> keptFrom, keptTo;
    for (size_t i = 0; i < keep; ++i) {
        keptFrom.push_back(from[residuals[i].second]);
        keptTo.push_back(to[residuals[i].second]);
    }
    estimateAffine(keptFrom, keptTo, fit);
}
