#include "mesh_colouring_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "depth_sweep_reference.h"
#include "lens_model.h"

namespace recon_test {
namespace {

struct Projected {
    double x, y, z, w;
};

Projected project(const Matrix<float>& P, const Point3d& v, int W, int H) {
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = P.at(r, 0) * v.x + P.at(r, 1) * v.y + P.at(r, 2) * v.z + P.at(r, 3);
    return {(clip[0] / clip[3] + 1.0) * 0.5 * W, (clip[1] / clip[3] + 1.0) * 0.5 * H,
            (clip[2] / clip[3] + 1.0) * 0.5, clip[3]};
}

double edge(const Projected& a, const Projected& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

}  // namespace

void cpuColouringCamera(int W, int H, const std::vector<Point3d>& vertices,
                        const std::vector<TriangleIndex>& triangles, const Matrix<float>& O2Text,
                        const Matrix<float>& model1, const std::vector<float>& picture,
                        const pointCloudResult& lens, TriangleColourSums& sums) {
    const size_t pixels = static_cast<size_t>(W) * H;
    std::vector<double> depth(pixels, 1.0);
    std::vector<int> owner(pixels, -1);
    std::vector<Point3d> surface(pixels);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const Point3d v[3] = {vertices[triangles[t].i0], vertices[triangles[t].i1],
                              vertices[triangles[t].i2]};
        const Projected p[3] = {project(O2Text, v[0], W, H), project(O2Text, v[1], W, H),
                                project(O2Text, v[2], W, H)};
        if (!(p[0].w > 0 && p[1].w > 0 && p[2].w > 0)) continue;
        const double area = edge(p[0], p[1], p[2].x, p[2].y);
        if (!(area > 0.0)) continue;  // clockwise in the window: a back face
        const int x0 =
            std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 =
            std::min(W - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 =
            std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 =
            std::min(H - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int r = y0; r <= y1; ++r) {
            for (int c = x0; c <= x1; ++c) {
                const double x = c + 0.5, y = r + 0.5;
                const double l[3] = {edge(p[1], p[2], x, y) / area, edge(p[2], p[0], x, y) / area,
                                     edge(p[0], p[1], x, y) / area};
                if (l[0] < 0 || l[1] < 0 || l[2] < 0) continue;
                const double z = l[0] * p[0].z + l[1] * p[1].z + l[2] * p[2].z;
                const size_t k = static_cast<size_t>(r) * W + c;
                if (!(z <= depth[k]) || z < 0.0) continue;
                depth[k] = z;
                owner[k] = static_cast<int>(t);
                double m[3], total = 0.0;
                for (int i = 0; i < 3; ++i) total += m[i] = l[i] / p[i].w;
                surface[k] = Point3d{(m[0] * v[0].x + m[1] * v[1].x + m[2] * v[2].x) / total,
                                     (m[0] * v[0].y + m[1] * v[1].y + m[2] * v[2].y) / total,
                                     (m[0] * v[0].z + m[1] * v[1].z + m[2] * v[2].z) / total};
            }
        }
    }
    for (size_t k = 0; k < pixels; ++k) {
        if (owner[k] < 0) continue;
        const Point3d& s = surface[k];
        double q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = model1.at(i, 0) * s.x + model1.at(i, 1) * s.y + model1.at(i, 2) * s.z +
                   model1.at(i, 3);
        const Point2f at = applyLensCorrection(
            lens.corr0, lens.corr1, lens.corr2,
            Point2f{static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])});
        Point3d& sum = sums.sums[static_cast<size_t>(owner[k])];
        sum.x += sampleLinear(picture, W, H, at.x, at.y, 4, 0);
        sum.y += sampleLinear(picture, W, H, at.x, at.y, 4, 1);
        sum.z += sampleLinear(picture, W, H, at.x, at.y, 4, 2);
        ++sums.counts[static_cast<size_t>(owner[k])];
    }
}

}  // namespace recon_test
