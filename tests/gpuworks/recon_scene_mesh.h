/*
 * Turns the known planes of the scene into one vertex list and one triangle list. sceneMesh lays a
 * grid of vertices over each plane and then joins them by index, offset by the vertices already in
 * the list. Planes share no vertices, so points along a common edge appear once for each plane.
 */
#pragma once

// A triangle mesh of the synthetic scene's planes (synthetic_scene.h): each
// rectangle cut into square-ish cells of about `cell` metres, two triangles a
// cell, counter-clockwise seen from the side that faces `viewpoint`.

#include <cmath>
#include <vector>

#include "delaunay.h"
#include "synthetic_scene.h"
#include "vectors.h"

namespace recon_test {

// Each triangle holds three indices into vertices, so the two lists belong together.
struct SceneMesh {
    std::vector<Point3d> vertices;
    std::vector<TriangleIndex> triangles;
};

inline SceneMesh sceneMesh(const scene::SyntheticScene& world, double cell, scene::Vec viewpoint) {
    SceneMesh mesh;
    for (const scene::PlaneSpec& plane : world.planes()) {
        // The cell size is adjusted to fit the side exactly: 2 m at 0.3 m gives 7 cells of about
        // 0.286 m. The lower bound of 1 keeps a side shorter than half a cell from vanishing.
        const int nu = std::max(1, static_cast<int>(std::lround(plane.sizeU / cell)));
        const int nv = std::max(1, static_cast<int>(std::lround(plane.sizeV / cell)));
        // Must be read before this plane's vertices are added, since it is the index of its first
        // one.
        const int first = static_cast<int>(mesh.vertices.size());
        for (int j = 0; j <= nv; ++j) {
            for (int i = 0; i <= nu; ++i) {
                const scene::Vec p = plane.origin + (plane.sizeU * i / nu) * plane.axisU +
                                     (plane.sizeV * j / nv) * plane.axisV;
                mesh.vertices.push_back(Point3d{p.x, p.y, p.z});
            }
        }
        const scene::Vec middle =
            plane.origin + (0.5 * plane.sizeU) * plane.axisU + (0.5 * plane.sizeV) * plane.axisV;
        // The normal of the two axes is tested against the direction to the viewpoint. A plane
        // seen exactly edge-on gives 0 and takes the other winding.
        const bool facing = dot(cross(plane.axisU, plane.axisV), viewpoint - middle) > 0.0;
        // Vertices lie row by row with nu + 1 in a row: for nu = 4, corner (1, 2) is first + 11.
        auto at = [&](int i, int j) { return first + j * (nu + 1) + i; };
        for (int j = 0; j < nv; ++j) {
            for (int i = 0; i < nu; ++i) {
                const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                if (facing) {
                    mesh.triangles.push_back({a, b, c});
                    mesh.triangles.push_back({a, c, d});
                } else {
                    mesh.triangles.push_back({a, c, b});
                    mesh.triangles.push_back({a, d, c});
                }
            }
        }
    }
    return mesh;
}

}  // namespace recon_test
