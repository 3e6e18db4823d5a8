#pragma once

#include <algorithm>
#include <cmath>

#include "Matrix.h"

// What the CPU references of the GPU passes share to rasterise a triangle the
// way OpenGL does: window coordinates, edge functions, the pixel box.
namespace recon_test {

// A vertex in window coordinates: x, y in pixels, z in 0 to 1, and clip w.
struct WindowVertex {
    double x, y, z, w;
};

template <class Point>
WindowVertex toWindow(const Matrix<float>& P, const Point& v, int W, int H) {
    double clip[4];
    for (int r = 0; r < 4; ++r)
        clip[r] = P.at(r, 0) * v.x + P.at(r, 1) * v.y + P.at(r, 2) * v.z + P.at(r, 3);
    return {(clip[0] / clip[3] + 1.0) * 0.5 * W, (clip[1] / clip[3] + 1.0) * 0.5 * H,
            (clip[2] / clip[3] + 1.0) * 0.5, clip[3]};
}

// Twice the signed area of (a, b, (x, y)).
inline double edgeFunction(const WindowVertex& a, const WindowVertex& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The pixels a triangle may cover, inclusive, inside the W x H window.
struct PixelBox {
    int x0, x1, y0, y1;
};

inline PixelBox pixelBox(const WindowVertex (&p)[3], int W, int H) {
    return {std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x})))),
            std::min(W - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x})))),
            std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y})))),
            std::min(H - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))))};
}

}  // namespace recon_test
