/*
 * Finds thin lines from the signs in a band-pass image: in a disc centred on a line, the line's
 * own sign covers a minority of the pixels and the opposite sign the majority. extractSegments
 * builds the band-pass in the destination, has findSegmentPoints collect the points in a separate
 * list, then reuses the same matrix for the smoothed score map. Running counts per row reduce a
 * disc to seven subtractions per sign.
 */
#include "segments.h"

#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "box_filters.h"

namespace {

// |value| > 0.3, the magnitude in single precision, compared in double.
inline bool significant(float value) { return static_cast<double>(std::fabs(value)) > 0.3; }

// Half-widths of the rows dy = -3 .. 3 of the disc dx² + dy² <= 9.
constexpr int discHalfWidth[7] = {0, 2, 2, 3, 2, 2, 0};

}  // namespace

std::vector<SegmentPoint> findSegmentPoints(const Matrix<float>& bandPass) {
    std::vector<SegmentPoint> points;
    const int width = bandPass.cols, height = bandPass.rows;
    if (width <= 6 || height <= 6) return points;
    // Running counts of the significant non-negative and negative pixels of
    // each row: element y * (width + 1) + x counts columns 0 .. x - 1.
    const int stride = width + 1;
    std::vector<int> positive(static_cast<std::size_t>(stride) * height), negative(positive.size());
    for (int y = 0; y < height; ++y) {
        const float* row = bandPass[y];
        int* pos = positive.data() + static_cast<std::size_t>(y) * stride;
        int* neg = negative.data() + static_cast<std::size_t>(y) * stride;
        pos[0] = neg[0] = 0;
        for (int x = 0; x < width; ++x) {
            // The float nearest 0.3 lies slightly above the double 0.3, so a pixel of 0.3f counts.
            const bool counts = significant(row[x]);
            pos[x + 1] = pos[x] + (counts && row[x] >= 0);
            neg[x + 1] = neg[x] + (counts && row[x] < 0);
        }
    }
    // Counts columns x - reach to x + reach of row y. The extra element per row is needed at the
    // right edge, where x = width - 4 and reach 3 read index width.
    auto span = [stride](const std::vector<int>& counts, int x, int y, int reach) {
        const int* row = counts.data() + static_cast<std::size_t>(y) * stride;
        return row[x + reach + 1] - row[x - reach];
    };
    // Half is 14.5, so own must stay below 12.5 and other must reach 15.5. Own 9 and other 18 pass
    // with score 9; own 13 fails.
    const double half = 29 * 0.5;
    for (int y = 3; y <= height - 4; ++y)
        for (int x = 3; x <= width - 4; ++x) {
            const float c = bandPass(x, y);
            if (!significant(c)) continue;
            int pos = 0, neg = 0;
            for (int dy = -3; dy <= 3; ++dy) {
                pos += span(positive, x, y + dy, discHalfWidth[dy + 3]);
                neg += span(negative, x, y + dy, discHalfWidth[dy + 3]);
            }
            const int own = c < 0 ? neg : pos;
            const int other = c < 0 ? pos : neg;
            if (own < half - 2 && other >= half + 1 && own > 3)
                points.push_back({static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>(other - own)});
        }
    return points;
}

void extractSegments(const Matrix<float>& source, Matrix<float>& destination) {
    if (&destination != &source) {
        if (!destination.resize(source.rows, source.cols)) throw "extractSegments: out of memory";
        destination = source;
    }
    lowPass(destination, 3);
    lowPass(destination, 3);
    // Smoothed minus source makes a line brighter than its surroundings negative and its flanks
    // positive.
    destination -= source;

    const std::vector<SegmentPoint> points = findSegmentPoints(destination);
    destination = 0.0f;
    ConsoleLine() << std::setw(15) << points.size() << " segments.size()\n";
    for (const SegmentPoint& p : points)
        destination(static_cast<int>(p.x), static_cast<int>(p.y)) = p.score * 4.0f;
    lowPass(destination, 3);
    lowPass(destination, 3);
}
