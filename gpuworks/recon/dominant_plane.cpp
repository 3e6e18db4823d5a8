// The dominant-plane frame of the common tables: alignToDominantPlane and
// reconData::findCenterMatrix.
#include "dominant_plane.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common_tables.h"
#include "frame_change.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_random.h"

using namespace point_algebra;

namespace {

constexpr int kBins = 64;
constexpr int kMostAccepted = 65536;
constexpr int kMostDrawn = 1000000;
// 64 bins of 1/32 span the ratios from -1 to 1; binOf's factor 32 is the inverse of this width, so
// the three values must change together.
constexpr double kBinWidth = 0.03125;

int binOf(double ratio) {
    // A ratio of -1 falls into bin 0, 0 into bin 32 and 0.5 into bin 48; exactly 1 would give 64
    // and is held at 63.
    return std::min(kBins - 1, static_cast<int>(std::floor((ratio + 1.0) * 32.0)));
}

// The points must not be empty, or the division by their count fails; alignToDominantPlane checks
// both of its lists before calling.
Point3d mean(const std::vector<Point3d>& points) {
    Point3d sum{};
    for (const Point3d& p : points) sum = sum + p;
    return (1.0 / static_cast<double>(points.size())) * sum;
}

}  // namespace

// Draws random triangles from the points and counts their normals in three histograms, one per
// dominant axis, until enough are accepted or the limit on draws is reached. That limit ends the
// loop when nearly all triangles are rejected, as for points on one line.
OrientationSample sampleOrientations(ReconRandom& random, const std::vector<Point3d>& points) {
    INVARIANT(!points.empty());
    const int n = static_cast<int>(points.size());
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    // These swaps take two numbers each from the generator before the first triangle is drawn, so
    // adding or removing a draw changes all the samples that follow.
    for (int i = 0; i < n; ++i) {
        const int a = random.below(n);
        const int b = random.below(n);
        std::swap(order[a], order[b]);
    }
    OrientationSample sample;
    sample.working.reserve(points.size());
    for (int k : order) sample.working.push_back(points[k]);
    for (Matrix<float>& h : sample.histograms) h = Matrix<float>(kBins, kBins);

    const std::vector<Point3d>& w = sample.working;
    while (sample.accepted < kMostAccepted && sample.drawn < kMostDrawn) {
        const Point3d& a = w[random.below(n)];
        const Point3d& b = w[random.below(n)];
        const Point3d& c = w[random.below(n)];
        ++sample.drawn;
        // triangleNormal's N = (a - b) x (b - c), inline in this loop.
        const Point3d N = cross(a - b, b - c);
        // The length of N is twice the triangle's area, so g grows like a side length; the bounds
        // admit lengths of N between 1e-6 and 400. A point drawn twice gives N = 0 and is rejected
        // here, as is NaN.
        const float g = static_cast<float>(std::sqrt(length(N)));
        if (!(g > 0.001f && g < 20.0f)) continue;
        const double ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
        int axis;
        double dominant, first, second;
        // Dividing by the largest component keeps both ratios within -1 to 1, the range binOf
        // needs. On equal components x goes before y and y before z.
        if (ax >= ay && ax >= az) {
            axis = 0, dominant = N.x, first = N.y, second = N.z;
        } else if (ay >= az) {
            axis = 1, dominant = N.y, first = N.x, second = N.z;
        } else {
            axis = 2, dominant = N.z, first = N.x, second = N.y;
        }
        if (dominant < 0) {
            dominant = -dominant;
            first = -first;
            second = -second;
        }
        // N and -N give the same ratios, so a triangle's winding does not matter. N = (0.5, -2, 1)
        // counts on axis 1 with the ratios -0.25 and -0.5, in row 24 and column 16.
        sample.histograms[axis].at(binOf(first / dominant), binOf(second / dominant)) += 1.0f;
        ++sample.accepted;
    }
    return sample;
}

Point3d peakNormal(const OrientationSample& sample) {
    const float mx = sample.histograms[0].maxValue();
    const float my = sample.histograms[1].maxValue();
    const float mz = sample.histograms[2].maxValue();
    int axis = 0;
    if (mz > my && mz > mx)
        axis = 2;
    else if (my > mz && my > mx)
        axis = 1;
    const Matrix<float>& h = sample.histograms[axis];
    int row = 0, column = 0;
    float best = 0.0f;
    for (int c = 0; c < kBins; ++c)
        for (int r = 0; r < kBins; ++r)
            if (h.at(r, c) > best) {
                best = h.at(r, c);
                row = r;
                column = c;
            }
    // Undoes binOf using the lower edge of the bin: row 24 gives -0.25 and row 32 exactly 0, so
    // each ratio is recovered to within one bin width.
    const double a = (row - 32) * kBinWidth, b = (column - 32) * kBinWidth;
    const Point3d N = axis == 0   ? Point3d{1.0, a, b}
                      : axis == 1 ? Point3d{a, 1.0, b}
                                  : Point3d{a, b, 1.0};
    return unitOrZero(N);
}

// Finds the plane most triangles agree on and moves the common frame so that its normal becomes
// the z axis and the mean point the origin. With too few points or accepted triangles it returns a
// zero vector before changeCommonFrame is reached; otherwise it returns the normal in the old
// frame.
Point3d alignToDominantPlane(reconData& state, pointCloudResult& result,
                             const std::vector<Point3d>& points,
                             const std::vector<Point3d>& cameras) {
    INVARIANT(!cameras.empty());
    if (static_cast<int>(points.size()) < kFewestPlanePoints) return Point3d{};
    const OrientationSample sample = sampleOrientations(state.random, points);
    if (sample.accepted < kFewestPlaneTriangles) return Point3d{};

    Point3d N = peakNormal(sample);
    const Point3d Cp = mean(points), Cc = mean(cameras);
    // The plane gives the normal only up to its sign; the one chosen has the mean camera, taken
    // from the origin, on its positive side.
    if (dot(Cc, N) < 0) N = -1.0 * N;

    const Point3d U = unitOrZero(N);
    const Point3d D = unitOrZero(Cc - Cp);
    const double L = length(Cc - Cp);
    // W is the direction from the points to the cameras with its part along U removed, so it lies
    // in the plane. V = U x W then completes W, V, U as a right-handed set.
    const Point3d W = unitOrZero(D - dot(U, D) * U);
    const Point3d V = unitOrZero(cross(U, W));
    // One new unit is a twentieth of the distance between the two means, which therefore becomes
    // 20: for L = 10, s is 0.5.
    const double s = 0.05 * L;

    Matrix<double> F(4, 4);
    const Point3d axes[3] = {W, V, U};
    const double origin[3] = {Cp.x, Cp.y, Cp.z};
    for (int c = 0; c < 3; ++c) {
        F.at(0, c) = s * axes[c].x;
        F.at(1, c) = s * axes[c].y;
        F.at(2, c) = s * axes[c].z;
    }
    for (int r = 0; r < 3; ++r) F.at(r, 3) = origin[r];
    F.at(3, 3) = 1.0;
    // F takes new coordinates to old ones, its columns being the scaled axes and the mean point,
    // so its inverse is what carries the old frame into the new.
    changeCommonFrame(state, result, invertedMatrix(F));
    return N;
}

// Estimates the frame only from the table entries that pass isNearEntry. They are copied out
// first, so the estimate works on its own lists while the common frame is changed.
void reconData::findCenterMatrix() {
    std::vector<Point3d> points, cameras;
    points.reserve(bigPointTable.size());
    cameras.reserve(bigCamTable.size());
    for (const Point3d& p : bigPointTable)
        if (isNearEntry(p)) points.push_back(p);
    for (const Point3d& c : bigCamTable)
        if (isNearEntry(c)) cameras.push_back(c);
    // Without a camera the invariant in alignToDominantPlane would fail, so an empty list leaves
    // the frame as it is.
    if (!points.empty() && !cameras.empty())
        alignToDominantPlane(*this, *cloudResults, points, cameras);
}
