#include "segments.h"

#include "ConsoleLine.h"
#include "box_filters.h"

#include <cmath>
#include <iomanip>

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
    const double half = 29 * 0.5;
    for (int y = 3; y <= height - 4; ++y)
        for (int x = 3; x <= width - 4; ++x) {
            const float c = bandPass(x, y);
            if (!significant(c)) continue;
            int positive = 0, negative = 0;
            for (int dy = -3; dy <= 3; ++dy) {
                const int reach = discHalfWidth[dy + 3];
                for (int dx = -reach; dx <= reach; ++dx) {
                    const float v = bandPass(x + dx, y + dy);
                    if (!significant(v)) continue;
                    if (v >= 0) ++positive;
                    else ++negative;
                }
            }
            const int own = c < 0 ? negative : positive;
            const int other = c < 0 ? positive : negative;
            if (own < half - 2 && other >= half + 1 && own > 3)
                points.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(other - own)});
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
    destination -= source;

    const std::vector<SegmentPoint> points = findSegmentPoints(destination);
    destination = 0.0f;
    ConsoleLine() << std::setw(15) << points.size() << " segments.size()\n";
    for (const SegmentPoint& p : points)
        destination(static_cast<int>(p.x), static_cast<int>(p.y)) = p.score * 4.0f;
    lowPass(destination, 3);
    lowPass(destination, 3);
}
