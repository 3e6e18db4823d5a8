/*
 * Runs the meshing chain without a GPU on three surfaces of known shape and measures how far the
 * result lies from the truth. runPipeline merges the cloud through the hash, triangulates it for
 * each camera, turns the triangles into normals and passes both to Poisson. The test then measures
 * distances on the part inside the cloud's box, but topology and volume on the whole surface,
 * because cutting at the box may open it. Tolerances scale with the cell size v.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "local_triangulation.h"
#include "meshing_scene.h"
#include "point_hash.h"
#include "point_transforms.h"
#include "poisson_meshing.h"

using namespace meshing_scene;

namespace {

struct Scene {
    const char* name;
    Surface surface;
    std::vector<Matrix<double>> cameras;
    double extent;  // largest extent of the cloud
    int depth;
    bool closed;  // Poisson closes the sphere only; the others leave the cube
};

// The cloud merged on a grid of 1/66 (unitFact 4 at W 640, every cell kept),
// normals from the per-camera hulls on a pool of four threads, the Poisson surface, and
// the part of it inside the cloud's box.
struct Outcome {
    Cloud merged;
    std::vector<Point3d> normals;
    int64_t withoutNormal = 0;
    // Counts pairs of camera and point, so a point behind two cameras adds two.
    int64_t behindACamera = 0;
    Mesh surface;
    Mesh kept;
};

Outcome runPipeline(const Scene& scene) {
    Outcome o;
    UnitHash hash;
    buildPointHash(hash, 66, scene.surface.cloud.points, scene.surface.cloud.colours);
    mergeHashCells(hash, 1, o.merged.points, o.merged.colours);
    // The merged points and colours have been copied out by now, and nothing below reads the hash.
    freePointHash(hash);

    std::vector<std::vector<TriangleIndex>> lists(scene.cameras.size());
    // One capture spans everything up to the Poisson call and is thrown away. It has to end before
    // the function returns, or the figures the test prints would be swallowed.
    testing::internal::CaptureStdout();
    BlockPool pool(4);
    triLocal(pool, {&o.merged.points, &scene.cameras, &lists, 0.003f});
    o.normals = pointNormalsFromTriangles(o.merged.points, lists, o.withoutNormal);
    // Cameras look along negative z, so a z of 0 or more is level with the camera or behind it.
    for (const Matrix<double>& pose : scene.cameras)
        for (const Point3d& p : transformPoints(pose, o.merged.points)) o.behindACamera += p.z >= 0;

    std::vector<Point3f> vertices;
    std::vector<TriangleIndex> triangles;
    runPoissonMeshing(vertices, triangles, orientedPointBuffer(o.merged.points, o.normals),
                      scene.depth);
    testing::internal::GetCapturedStdout();
    o.surface = toMesh(vertices, triangles);
    o.kept = insidePointBox(o.surface, o.merged.points);
    return o;
}

}  // namespace

// v = 1.25 x extent / 2^depth.
TEST(MeshingAccuracy, KnownSurfacesThroughHashLocalNormalsAndPoisson) {
    std::vector<Scene> scenes;
    scenes.push_back({"sphere", sphere(20000, 0.005, 3), camerasAround(16, 4.0), 2.0, 6, true});
    scenes.push_back({"open box", openBox(20000, 0.002, 4), camerasAbove(16, 3.0), 1.0, 6, false});
    scenes.push_back({"terrain", terrain(20000, 0.002, 5), camerasAbove(16, 3.0), 2.0, 6, false});
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const Outcome o = runPipeline(scene);
        // For the sphere this is 1.25 * 2 / 64 = 0.039, for the open box half of that, 0.0195.
        const double v = 1.25 * scene.extent / (1 << scene.depth);
        const Accuracy a = accuracy(o.kept, scene.surface, v);
        const Topology top = topology(o.surface);
        const double outward = outwardShare(o.merged.points, o.normals, scene.surface);
        const double wound = woundOutward(o.kept, scene.surface);
        const double offBox = boundaryOffBox(o.kept, o.merged.points);
        std::printf(
            "%s (depth %d, v %.4f): %zu merged points, %ld without normal, %ld camera points "
            "behind, %.4f outward; %zu vertices (%zu inside the box), closed %d, Euler %ld, "
            "volume %.4f, %.4f wound outward, boundary %.3f v from the box; mean %.3f v, max %.3f "
            "v, %.4f of the surface "
            "within v\n",
            scene.name, scene.depth, v, o.merged.points.size(), long(o.withoutNormal),
            long(o.behindACamera), outward, o.surface.vertices.size(), o.kept.vertices.size(),
            top.closed(), long(top.euler), signedVolume(o.surface), wound, offBox / v,
            a.meanDistance / v, a.maxDistance / v, a.coverage);
        EXPECT_GE(outward, 0.95);
        EXPECT_LE(a.meanDistance, 0.5 * v);
        EXPECT_LE(a.maxDistance, 3 * v);
        EXPECT_GE(a.coverage, 0.95);
        // Asked of the whole surface in all three scenes: neighbours must agree on their winding
        // even where the surface is open.
        EXPECT_EQ(top.misorientedEdges, 0);
        EXPECT_GE(wound, 0.99);
        EXPECT_LE(offBox, 2 * v);
        // Euler number 2 rules out handles and stray pieces, and the volume must come within 0.1
        // of 4.19. A surface wound inside out would give a negative volume and fail as well.
        if (scene.closed) {
            EXPECT_TRUE(top.closed());
            EXPECT_EQ(top.euler, 2);
            EXPECT_NEAR(signedVolume(o.surface), 4.0 / 3.0 * M_PI, 0.1);
        }
    }
}
