/*
 * Finds corner points in an image and describes each by its surroundings. A FAST score map,
 * smoothed twice, yields local maxima; these are sorted strongest first, cut to a limited count,
 * and kept if they lie inside a central circle, away from the border and on a pixel not yet taken.
 * The order matters, because both the cut and the one-point-per-pixel rule favour whichever
 * candidate comes first.
 */
#include "canny5_points.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "box_filters.h"
#include "fast9.h"

namespace {

struct Candidate {
    float score;
    float x;
    float y;
};

// Drops the fraction toward zero, then keeps the low 16 bits: 300.9 gives 300, 40000 gives -25536.
int16_t truncated16(float v) { return static_cast<int16_t>(static_cast<int32_t>(v)); }

// Candidates of the score map in raster order.
std::vector<Candidate> localMaxima(const Matrix<float>& score) {
    std::vector<Candidate> found;
    const int R = score.rows;
    const int C = score.cols;
    if (R < 5 || C < 5) return found;
    for (int r = 2; r <= R - 3; ++r) {
        for (int c = 2; c <= C - 3; ++c) {
            const float s = score[r][c];
            // Written as a negation so that a NaN score is skipped too.
            if (!(static_cast<double>(s) > 1.1)) continue;
            bool maximum = true;
            float S = 0.0f, Sc = 0.0f, Sr = 0.0f;
            for (int dr = -2; dr <= 2 && maximum; ++dr) {
                for (int dc = -2; dc <= 2; ++dc) {
                    // Leaves a disc of 13 pixels, which the loop bounds keep inside the map.
                    if (dc * dc + dr * dr > 4) continue;
                    const float v = score[r + dr][c + dc];
                    // Only a strictly greater neighbour rejects, so equal scores side by side can
                    // each become candidates.
                    if (v > s) {
                        maximum = false;
                        break;
                    }
                    S += v;
                    Sc += static_cast<float>(dc) * v;
                    Sr += static_cast<float>(dr) * v;
                }
            }
            if (!maximum) continue;
            // Shifts the position by 0.8 of the score-weighted mean offset. With 6 at c = 10, 3 to
            // its right, 1 to its left and zeros elsewhere, S is 10, Sc is 2 and x is 10.16.
            const float x = static_cast<float>(c + 0.8 * static_cast<double>(Sc / S));
            const float y = static_cast<float>(r + 0.8 * static_cast<double>(Sr / S));
            found.push_back(Candidate{s, x, y});
        }
    }
    return found;
}

Canny5Point describe(const Matrix<float>& image, const Matrix<float>& dx, const Matrix<float>& dy,
                     int pr, int pc, float s) {
    float sum = 0.0f, lo = 1e9f, hi = -1e9f, sumDx = 0.0f, sumDy = 0.0f;
    for (int dr = -3; dr <= 3; ++dr) {
        for (int dc = -3; dc <= 3; ++dc) {
            // The disc of radius 3 holds 29 pixels, the divisor of the mean below.
            if (dc * dc + dr * dr > 9) continue;
            const float v = static_cast<float>(static_cast<int>(image[pr + dr][pc + dc]));
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sumDx += dx[pr + dr][pc + dc];
            sumDy += dy[pr + dr][pc + dc];
        }
    }
    Canny5Point p;
    p.x = pc;
    p.y = pr;
    p.strength = std::log2(s + 1.0f);
    // A mean of 128 gives 0.25; a range of 128 gives 0.5 in the next entry, after the root.
    p.descriptor[1] = (sum / 29.0f) * 0.001953125f;
    p.descriptor[2] = std::sqrt((hi - lo) * 0.001953125f);
    p.descriptor[5] = sumDx * 0.00043402778f;
    p.descriptor[6] = sumDy * 0.00043402778f;
    return p;
}

}  // namespace

std::vector<Canny5Point> extractCanny5Points(const Matrix<float>& image, const Matrix<float>& dx,
                                             const Matrix<float>& dy, float fastThreshold) {
    const int R = image.rows;
    const int C = image.cols;
    if (dx.rows != R || dx.cols != C || dy.rows != R || dy.cols != C)
        throw std::string("extractCanny5Points: the derivatives differ from the image in size");
    std::vector<Canny5Point> points;
    if (R < 1 || C < 1) return points;
    Matrix<float> score(R, C);
    Matrix<short> marks(R, C);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) marks[r][c] = truncated16(image[r][c]);
    fastScoreMap(marks.data, score.data, C, R, C, static_cast<int32_t>(fastThreshold));
    lowPass(score, 3);
    lowPass(score, 3);

    std::vector<Candidate> candidates = localMaxima(score);
    // Equal scores are ordered by larger x, then larger y, so the result does not depend on the
    // scan order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.score != b.score) return a.score > b.score;
                         if (a.x != b.x) return a.x > b.x;
                         return a.y > b.y;
                     });
    candidates.resize(examinedCandidates(static_cast<int>(candidates.size())));

    // The marks held the truncated image for the score map; from here they record which pixels
    // already have a point.
    std::fill(marks.data, marks.data + static_cast<int64_t>(R) * C, static_cast<short>(0));
    // The circle's radius is the larger half side: 640 x 480 gives 320, so the corners, 400 from
    // the centre, are left out.
    const int M = std::max(R / 2, C / 2);
    for (const Candidate& k : candidates) {
        const int pc = static_cast<int>(static_cast<double>(k.x) + 0.5);
        const int pr = static_cast<int>(static_cast<double>(k.y) + 0.5);
        const float er = static_cast<float>((pr - R / 2) * (pr - R / 2));
        const float ec = static_cast<float>((pc - C / 2) * (pc - C / 2));
        if (!(er + ec < static_cast<float>(M * M))) continue;
        // Keeps the radius 3 disc that describe reads inside all three images.
        if (!(pr > 2 && pr < R - 3 && pc > 2 && pc < C - 3)) continue;
        if (marks[pr][pc] != 0) continue;
        // A score above 1.1 that fits 16 bits truncates to at least 1, so a later candidate
        // rounding to this pixel is skipped.
        marks[pr][pc] = truncated16(k.score);
        points.push_back(describe(image, dx, dy, pr, pc, k.score));
    }
    return points;
}
