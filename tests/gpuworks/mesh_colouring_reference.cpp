/*
 * Works in two passes over one camera's window. The first draws the triangles into a depth buffer
 * and keeps, for each pixel, the triangle in front and the point of its surface seen there. The
 * second projects those points into the picture and adds the sampled colour to the owning
 * triangle's sum and count. The sums are added to and not cleared, so several cameras can be
 * gathered in turn; they need an entry for each triangle beforehand.
 */
#include "mesh_colouring_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "depth_sweep_reference.h"
#include "lens_model.h"
#include "window_raster.h"

namespace recon_test {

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
        const WindowVertex p[3] = {toWindow(O2Text, v[0], W, H), toWindow(O2Text, v[1], W, H),
                                   toWindow(O2Text, v[2], W, H)};
        // The weights below are divided by w, so one corner at or behind the camera drops the
        // whole triangle; nothing is clipped.
        if (!(p[0].w > 0 && p[1].w > 0 && p[2].w > 0)) continue;
        const double area = edgeFunction(p[0], p[1], p[2].x, p[2].y);
        if (!(area > 0.0)) continue;  // clockwise in the window: a back face
        const PixelBox box = pixelBox(p, W, H);
        for (int r = box.y0; r <= box.y1; ++r) {
            for (int c = box.x0; c <= box.x1; ++c) {
                const double x = c + 0.5, y = r + 0.5;
                const double l[3] = {edgeFunction(p[1], p[2], x, y) / area, edgeFunction(p[2], p[0], x, y) / area,
                                     edgeFunction(p[0], p[1], x, y) / area};
                if (l[0] < 0 || l[1] < 0 || l[2] < 0) continue;
                const double z = l[0] * p[0].z + l[1] * p[1].z + l[2] * p[2].z;
                const size_t k = static_cast<size_t>(r) * W + c;
                // Written as a negation so that a NaN depth is rejected too. The buffer starts at
                // 1.0, which also cuts off what lies beyond the far plane.
                if (!(z <= depth[k]) || z < 0.0) continue;
                depth[k] = z;
                owner[k] = static_cast<int>(t);
                double m[3], total = 0.0;
                // Screen weights are not surface weights under perspective. Halfway between
                // corners with w 1 and 3, m is 0.5 and 0.167, so the surface point takes 0.75 of
                // the nearer corner and 0.25 of the farther.
                for (int i = 0; i < 3; ++i) total += m[i] = l[i] / p[i].w;
                surface[k] = Point3d{(m[0] * v[0].x + m[1] * v[1].x + m[2] * v[2].x) / total,
                                     (m[0] * v[0].y + m[1] * v[1].y + m[2] * v[2].y) / total,
                                     (m[0] * v[0].z + m[1] * v[1].z + m[2] * v[2].z) / total};
            }
        }
    }
    // Waits until all triangles are drawn, since a pixel's owner can change up to the last one; a
    // hidden triangle must receive nothing.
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
