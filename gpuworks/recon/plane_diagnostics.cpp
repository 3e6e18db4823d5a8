/*
 * Turns a dominant-plane search into a coloured point cloud that can be looked at. ransac6 keeps
 * the near entries and hands them to ransac6h, which samples orientations, draws their histogram
 * bins on a sphere, takes the peak normal, and then draws the points and their height histogram
 * along that normal. Output goes through appendPoint, which keeps positions and colours equally
 * long, and both early returns come before anything is appended.
 */
#include "plane_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "Stopwatch.h"
#include "common_tables.h"
#include "dominant_plane.h"
#include "hsv_colour.h"
#include "point_algebra.h"

using namespace point_algebra;

namespace {

constexpr int kHeightBins = 512;
// 512 bins of 0.125 cover the heights from -32 to just below 32, with height 0 at bin 256.
constexpr double kHeightStep = 0.125;
const Point3d kSphereCentre{0.0, 0.0, 16.0};

// The picture's colour of hue h: full saturation and value, lifted by 0.2,
// scaled so that the largest component is 255.
Point3d hueColour(float h) {
    const float in[3] = {1.0f, h, 1.0f};
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    hsvToRgb(in, rgb);
    for (float& c : rgb) c += 0.2f;
    // The lift keeps this divisor above zero for black too. Pure red (1, 0, 0) becomes (1.2, 0.2,
    // 0.2) and then (255, 42.5, 42.5).
    const float top = std::max({rgb[0], rgb[1], rgb[2]});
    return Point3d{rgb[0] / top * 255.0, rgb[1] / top * 255.0, rgb[2] / top * 255.0};
}

void appendPoint(std::vector<Point3d>& positions, std::vector<Point3d>& colours,
                 const Point3d& position, const Point3d& colour) {
    positions.push_back(position);
    colours.push_back(colour);
}

// Every bin of the three histograms (z, y, x) above the threshold.
void appendSphere(const OrientationSample& sample, double threshold,
                  std::vector<Point3d>& positions, std::vector<Point3d>& colours) {
    // One scale serves all three histograms, so equal counts get equal colours whichever axis they
    // belong to.
    const float scale =
        30.0f / std::max({sample.histograms[0].maxValue(), sample.histograms[1].maxValue(),
                          sample.histograms[2].maxValue()});
    for (int axis = 2; axis >= 0; --axis) {
        const Matrix<float>& h = sample.histograms[axis];
        for (int c = 0; c < h.cols; ++c)
            for (int r = 0; r < h.rows; ++r) {
                const float v = h.at(r, c);
                if (!(v > threshold)) continue;
                // Bin 32 stands for slope 0 and each bin for 1/32: on axis 2, r = 48 and c = 32
                // give the direction (0.5, 0, 1) before it is normalised.
                const double a = (r - 32) * 0.03125, b = (c - 32) * 0.03125;
                const Point3d d = unitOrZero(axis == 2   ? Point3d{a, b, 1.0}
                                             : axis == 1 ? Point3d{a, 1.0, b}
                                                         : Point3d{1.0, a, b});
                const Point3d colour = hueColour(v * scale);
                appendPoint(positions, colours, kSphereCentre + 5.0 * d, colour);
                appendPoint(positions, colours, kSphereCentre - 5.0 * d, colour);
            }
    }
}

}  // namespace

Point3d ransac6h(ReconRandom& random, const std::vector<Point3d>& points, double threshold,
                 std::vector<Point3d>& positions, std::vector<Point3d>& colours) {
    if (static_cast<int>(points.size()) < kFewestPlanePoints) return Point3d{};
    Stopwatch timer("ransac6h");
    const OrientationSample sample = sampleOrientations(random, points);
    if (sample.accepted < kFewestPlaneTriangles) return Point3d{};

    appendSphere(sample, threshold, positions, colours);
    const Point3d N = peakNormal(sample);

    std::vector<float> heights(kHeightBins, 0.0f);
    for (const Point3d& p : sample.working) {
        // The inverse of the bin layout: height 2.0 gives 2.0 * 8 + 256 = bin 272. Values between
        // -1 and 0 pass the test below, and the cast truncates them to bin 0, so the index stays
        // in range.
        const double v = dot(N, p) * 8.0 + 256.0;
        if (v > -1.0 && v < kHeightBins) heights[static_cast<int>(v)] += 1.0f;
    }
    int peak = 0;
    float most = 0.0f;
    // The strict comparison keeps the lowest of equally full bins; if no height fell into the
    // range, the peak stays at bin 0.
    for (int i = 0; i < kHeightBins; ++i)
        if (heights[i] > most) {
            most = heights[i];
            peak = i;
        }
    // Goes back from bin to height: (272 - 256) * 0.125 = 2.0.
    const double d = (peak - 256) * kHeightStep;

    for (const Point3d& p : sample.working) {
        const bool onPlane =
            std::fabs(static_cast<float>(d) - static_cast<float>(dot(N, p))) < 0.5f;
        appendPoint(positions, colours, p,
                    onPlane ? Point3d{255.0, 0.0, 0.0} : Point3d{0.0, 255.0, 0.0});
    }
    for (int i = -256; i < 256; ++i) {
        // With every bin empty there is nothing to divide by, so the whole line gets hue 0.
        const float hue = most > 0.0f ? heights[i + 256] / most : 0.0f;
        appendPoint(positions, colours, kSphereCentre + (i * kHeightStep) * N, hueColour(hue));
    }

    ConsoleLine() << std::setprecision(15) << sample.histograms[2].maxValue() << " xy.max()\n";
    ConsoleLine() << std::setprecision(15) << sample.histograms[1].maxValue() << " xz.max()\n";
    ConsoleLine() << std::setprecision(15) << sample.histograms[0].maxValue() << " yz.max()\n";
    return N;
}

void ransac6(ReconRandom& random, const std::vector<Point3d>& points,
             std::vector<Point3d>& positions, std::vector<Point3d>& colours) {
    Stopwatch timer("ransac6");
    std::vector<Point3d> near;
    for (const Point3d& p : points)
        if (isNearEntry(p)) near.push_back(p);
    ransac6h(random, near, 1.0, positions, colours);
}
