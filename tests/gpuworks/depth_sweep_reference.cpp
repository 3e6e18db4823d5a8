/*
 * Rasterises the triangles in window space, rebuilds the 3D point under each covered pixel centre
 * and moves it along the ray from drawingCentre by the candidate offsets. Every moved point is
 * projected by each camera's model, put through the lens correction and looked up in that camera's
 * edge image with sampleLinear, and the values add up per candidate. There is no depth test: a
 * later triangle overwrites a pixel's interior flag and sums, so list order decides the result.
 */
#include "depth_sweep_reference.h"

#include <algorithm>
#include <cmath>

#include "lens_model.h"
#include "window_raster.h"

namespace recon_test {

double sampleLinear(const std::vector<float>& image, int W, int H, double x, double y, int channels,
                    int channel) {
    // Shifting by half a texel puts texel centres on whole numbers, so floor finds the lower
    // neighbour. x = 2.25 gives u = 1.75: a quarter of texel 1 plus three quarters of texel 2.
    const double u = x - 0.5, v = y - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    const double a = u - fu, b = v - fv;
    auto texel = [&](double i, double j) {
        // Clamped as a double, before the cast, since a coordinate far outside the image may not
        // fit an int.
        const int c = static_cast<int>(std::min(std::max(i, 0.0), W - 1.0));
        const int r = static_cast<int>(std::min(std::max(j, 0.0), H - 1.0));
        return static_cast<double>(image[(static_cast<size_t>(r) * W + c) * channels + channel]);
    };
    return (texel(fu, fv) * (1 - a) + texel(fu + 1, fv) * a) * (1 - b) +
           (texel(fu, fv + 1) * (1 - a) + texel(fu + 1, fv + 1) * a) * b;
}

SweepReference cpuSweep(int W, int H, const std::vector<Point3f>& triangles,
                        const Matrix<float>& O2Text, const Point3d& drawingCentre,
                        const std::vector<SweepCameraInput>& cameras,
                        const DepthCandidates& candidates, const pointCloudResult& lens) {
    SweepReference out;
    out.W = W;
    out.H = H;
    const int N = candidates.N;
    out.covered.assign(static_cast<size_t>(W) * H, 0);
    out.interior.assign(static_cast<size_t>(W) * H, 0);
    out.sums.assign(static_cast<size_t>(W) * H * N, 0.0);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const Point3f* v = &triangles[t];
        const WindowVertex p[3] = {toWindow(O2Text, v[0], W, H), toWindow(O2Text, v[1], W, H),
                                   toWindow(O2Text, v[2], W, H)};
        // A triangle with any corner at w <= 0 is dropped whole, not clipped; the negated form
        // drops NaN as well.
        if (!(p[0].w > 0 && p[1].w > 0 && p[2].w > 0)) continue;
        const double area = edgeFunction(p[0], p[1], p[2].x, p[2].y);
        if (area == 0.0) continue;
        // Side i lies opposite corner i and so belongs to weight l[i], which is 0 on that side.
        const double lengths[3] = {std::hypot(p[2].x - p[1].x, p[2].y - p[1].y),
                                   std::hypot(p[0].x - p[2].x, p[0].y - p[2].y),
                                   std::hypot(p[1].x - p[0].x, p[1].y - p[0].y)};
        const PixelBox box = pixelBox(p, W, H);
        for (int r = box.y0; r <= box.y1; ++r) {
            for (int c = box.x0; c <= box.x1; ++c) {
                const double x = c + 0.5, y = r + 0.5;
                // Barycentric weights, positive inside for either winding.
                double l[3] = {edgeFunction(p[1], p[2], x, y) / area,
                               edgeFunction(p[2], p[0], x, y) / area,
                               edgeFunction(p[0], p[1], x, y) / area};
                if (l[0] < 0 || l[1] < 0 || l[2] < 0) continue;
                const size_t pixel = static_cast<size_t>(r) * W + c;
                out.covered[pixel] = 1;
                // Multiplying a weight by |area| and dividing by its side's length gives the
                // distance to that side in pixels: weight 0.2, area 100 and length 10 give 2. The
                // smallest of the three counts.
                const double inside = std::min({l[0] * std::fabs(area) / lengths[0],
                                                l[1] * std::fabs(area) / lengths[1],
                                                l[2] * std::fabs(area) / lengths[2]});
                out.interior[pixel] = inside >= 1.0;
                double m[3], total = 0.0;
                // Dividing by w before normalising makes the weights perspective-correct: halfway
                // between corners with w 1 and 3, they become 0.75 and 0.25.
                for (int i = 0; i < 3; ++i) total += m[i] = l[i] / p[i].w;
                double s[3] = {0, 0, 0};
                for (int i = 0; i < 3; ++i) {
                    s[0] += m[i] / total * v[i].x;
                    s[1] += m[i] / total * v[i].y;
                    s[2] += m[i] / total * v[i].z;
                }
                const double d[3] = {s[0] - drawingCentre.x, s[1] - drawingCentre.y,
                                     s[2] - drawingCentre.z};
                const double tlen = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                double* sums = &out.sums[pixel * N];
                for (int j = 0; j < N; ++j) sums[j] = 0.0;
                sums[N - 1] = tlen;
                for (int j = 0; j < N - 1; ++j) {
                    const double z = candidates.offset(j);
                    double cand[3];
                    // d / tlen is the unit ray away from drawingCentre, so offset -2 on a surface
                    // at distance 10 gives a point at distance 8.
                    for (int i = 0; i < 3; ++i) cand[i] = s[i] + d[i] / tlen * z;
                    for (const SweepCameraInput& camera : cameras) {
                        const Matrix<float>& K = camera.model;
                        double q[3];
                        for (int i = 0; i < 3; ++i)
                            q[i] = K.at(i, 0) * cand[0] + K.at(i, 1) * cand[1] +
                                   K.at(i, 2) * cand[2] + K.at(i, 3);
                        const Point2f at =
                            applyLensCorrection(lens.corr0, lens.corr1, lens.corr2,
                                                Point2f{static_cast<float>(q[0] / q[2]),
                                                        static_cast<float>(q[1] / q[2])});
                        sums[j] += sampleLinear(*camera.edges, W, H, at.x, at.y);
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace recon_test
