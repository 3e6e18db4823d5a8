// A loadable module that links the Poisson adapter (and with it PCL, VTK, TBB
// and libgomp), for the load, use and unload test.
#include <cmath>

#include "poisson_meshing.h"

// Meshes `count` evenly spread points of the unit sphere with outward
// normals at `depth`; returns the number of triangles, -1 after a failure.
extern "C" __attribute__((visibility("default"))) int poissonProbeMesh(int count, int depth) {
    std::vector<Point3d> points, normals;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        points.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
        normals.push_back(points.back());
    }
    try {
        std::vector<Point3f> vertices;
        std::vector<TriangleIndex> triangles;
        runPoissonMeshing(vertices, triangles, orientedPointBuffer(points, normals), depth);
        return int(triangles.size());
    } catch (...) {
        return -1;
    }
}
