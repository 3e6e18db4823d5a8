/*
 * Turns a reconstructed cloud into a coloured triangle mesh. meshPointCloud runs the stages in a
 * fixed order: merge, truncate, orient, Poisson, trim, refine, colour. The merged and truncated
 * points replace those in the model before the normals are computed, so normals, trimming box and
 * Poisson input all describe the same set. Trimming uses the same ellipsoid as the truncation, and
 * refinement comes before colouring because colours belong to triangles. The remaining functions
 * are the separate stages and the checks on their parameters.
 */
#include "meshing_pass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Stopwatch.h"
#include "block_pool.h"
#include "camera_sampling.h"
#include "err.h"
#include "header_keys.h"
#include "image_store.h"
#include "local_triangulation.h"
#include "mesh_colouring.h"
#include "pointCloudResult.h"
#include "point_hash.h"
#include "point_transforms.h"
#include "poisson_meshing.h"
#include "projection_programs.h"
#include "recon_keys.h"
#include "recon_trace.h"

namespace {

constexpr int kNormalCameraLimit = 15;
constexpr double kGridFactor = 1.0 / 38.4;
constexpr double kSearchFactor = 1.0 / 384.0;
constexpr int kFirstSearchLevel = 2;
constexpr int kLastSearchLevel = 17;
// Compared with the square root of the cross product's length: 0.05 corresponds to a length of
// 0.0025, or a triangle area of 0.00125.
constexpr float kSplitRoot = 0.05f;

// Shared by the set-up check and the reading of the keys, so both refuse the same depths.
void requirePoissonDepth(int32_t depth) {
    require_within("meshing", "meshing.poissOrder", depth, kFirstPoissonDepth, kLastPoissonDepth,
                   "the depths the Poisson octree can run");
}

int32_t truncatedScale(double scale) {
    // Tested before the cast, which is undefined for values outside int32. The bounds are open
    // because truncation comes after: 2147483647.9 still fits. The negated form refuses NaN as
    // well.
    if (!(scale > -2147483649.0 && scale < 2147483648.0))
        err("%s", "meshing: [meshing.unitFact] gives a grid scale outside int32");
    return static_cast<int32_t>(scale);
}

void mergeAtScale(const std::vector<Point3d>& points, const std::vector<Point3d>& colours,
                  int32_t scale, int32_t unitMerge, std::vector<Point3d>& merged,
                  std::vector<Point3d>& mergedColours) {
    // A fresh hash for every call, so no cell of one search level carries over into the next.
    UnitHash hash;
    buildPointHash(hash, scale, points, colours);
    mergeHashCells(hash, unitMerge, merged, mergedColours);
    freePointHash(hash);
}

}  // namespace

std::vector<Matrix<double>> normalCameras(const pointCloudResult& model) {
    std::vector<Matrix<double>> cameras;
    for (const SampledCamera& s : sampleCameras(model.matrices, kNormalCameraLimit))
        cameras.push_back(model.matrices[size_t(s.group)][size_t(s.position)]);
    return cameras;
}

std::vector<Point3d> orientPoints(const std::vector<Point3d>& points,
                                  const std::vector<Matrix<double>>& cameras, float unitSize,
                                  BlockPool& blocks) {
    std::vector<std::vector<TriangleIndex>> lists(cameras.size());
    // The job holds pointers to the points, the cameras and the local `lists`, which must all
    // outlive the call. Each camera has its own list.
    triLocal(blocks, LocalTriangulationJob{&points, &cameras, &lists, unitSize});
    int64_t withoutNormal = 0;
    std::vector<Point3d> normals = pointNormalsFromTriangles(points, lists, withoutNormal);
    traceValue(withoutNormal, " cntNotzRef");
    return normals;
}

// Lenient by design of its tests: a missing block, or a depth that is absent or not Int, passes
// here and is left for readMeshingKeys to report.
void checkMeshingKeys(const psv& params) {
    psv block, depth;
    if (!params.find("meshing", block) || block.type() != Struct) return;
    if (!block.find("poissOrder", depth) || depth.type() != Int) return;
    requirePoissonDepth(depth.rInt());
}

MeshingKeys readMeshingKeys(const psv& params) {
    const psv& block = params["meshing"];
    MeshingKeys keys;
    keys.unitMerge = intKey(block, "unitMerge");
    keys.fovTranc = intKey(block, "fovTranc");
    keys.unitSize = floatKey(block, "unitSize");
    keys.unitFact = floatKey(block, "unitFact");
    keys.poissOrder = intKey(block, "poissOrder");
    keys.expandTris = intKey(block, "expandTris");
    // Checked after all six keys are read, so a missing key is reported ahead of a bad depth.
    requirePoissonDepth(keys.poissOrder);
    return keys;
}

int32_t gridScale(int32_t W, float unitFact) {
    // For W = 2000 and a factor of 1 this is 52.08, truncated to 52.
    return truncatedScale(double(W) * kGridFactor * double(unitFact));
}

int32_t searchScale(int32_t W, int level) {
    // The base is formed first and then multiplied, which fixes the rounding just before
    // truncation. W = 2000 gives 5.208, so level 2 yields 10 and level 17 yields 88.
    const double base = double(W) * kSearchFactor;
    return truncatedScale(double(level) * base);
}

// A larger scale means smaller cells: more of them, but fewer points in each to reach unitMerge.
// The merged count can thus rise and fall again over the levels, which is why the search tries
// them all.
void mergeCloud(const std::vector<Point3d>& points, const std::vector<Point3d>& colours, int32_t W,
                const MeshingKeys& keys, std::vector<Point3d>& merged,
                std::vector<Point3d>& mergedColours) {
    if (keys.unitFact > 0.0f) {
        mergeAtScale(points, colours, gridScale(W, keys.unitFact), keys.unitMerge, merged,
                     mergedColours);
        return;
    }
    // If every level comes out empty nothing is swapped in, so the outputs must not keep the
    // caller's old contents. The level printed is then 0.
    merged.clear();
    mergedColours.clear();
    size_t best = 0;
    int bestLevel = 0;
    for (int level = kFirstSearchLevel; level <= kLastSearchLevel; ++level) {
        std::vector<Point3d> candidate, candidateColours;
        mergeAtScale(points, colours, searchScale(W, level), keys.unitMerge, candidate,
                     candidateColours);
        traceValue(candidate.size(), " newrvert.size()");
        // Strictly greater, so the coarser grid wins a tie: counts of 700, 900, 900 select the
        // second level.
        if (candidate.size() > best) {
            best = candidate.size();
            bestLevel = level;
            merged.swap(candidate);
            mergedColours.swap(candidateColours);
        }
    }
    traceValue(bestLevel * 0.1, " maxInd*0.1");
}

bool insideEllipsoid(double x, double y, double z, int32_t radius) {
    // Halving z stretches the ellipsoid to twice the radius along that axis: with radius 10, z =
    // 19 on the axis is inside and z = 20 is not. A radius of 0 or below admits nothing, and NaN
    // coordinates count as outside.
    return std::sqrt(x * x + y * y + (0.5 * z) * (0.5 * z)) < double(radius);
}

void truncateToEllipsoid(std::vector<Point3d>& points, std::vector<Point3d>& colours,
                         int32_t radius) {
    // Compacts both lists in place. `kept` never passes `i`, so no entry is overwritten before it
    // is read. There must be a colour for every point.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3d& p = points[i];
        if (!insideEllipsoid(p.x, p.y, p.z, radius)) continue;
        points[kept] = p;
        colours[kept] = colours[i];
        ++kept;
    }
    points.resize(kept);
    colours.resize(kept);
}

// The starting values also limit the result: if all x lie between 120 and 130, lo.x stays at 100
// instead of rising to 120.
TrimBox trimBox(const std::vector<Point3d>& points) {
    TrimBox box;
    for (const Point3d& p : points) {
        box.lo = Point3d{std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
        box.hi = Point3d{std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
    }
    return box;
}

MeshedSurface trimSurface(const std::vector<Point3f>& vertices,
                          const std::vector<TriangleIndex>& triangles, const TrimBox& box,
                          int32_t radius) {
    MeshedSurface mesh;
    // Old index to new, -1 for dropped. If vertex 1 of four is dropped the table reads 0, -1, 1,
    // 2: triangle (0, 2, 3) becomes (0, 1, 2), while (0, 1, 2) disappears.
    std::vector<int32_t> renumbered(vertices.size(), -1);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Point3d v{vertices[i].x, vertices[i].y, vertices[i].z};
        // Strict on both sides, so a cloud that is flat along one axis, where lo equals hi, keeps
        // no vertex.
        const bool inBox = box.lo.x < v.x && v.x < box.hi.x && box.lo.y < v.y && v.y < box.hi.y &&
                           box.lo.z < v.z && v.z < box.hi.z;
        if (!inBox || !insideEllipsoid(v.x, v.y, v.z, radius)) continue;
        renumbered[i] = int32_t(mesh.vertices.size());
        mesh.vertices.push_back(v);
    }
    // Checks the range before the lookup. What it throws is a string literal, so a handler must
    // catch const char*.
    auto kept = [&](int32_t index) {
        if (index < 0 || size_t(index) >= vertices.size())
            throw "trimSurface: a triangle indexes past the vertices";
        return renumbered[size_t(index)];
    };
    for (const TriangleIndex& t : triangles) {
        const int32_t a = kept(t.i0), b = kept(t.i1), c = kept(t.i2);
        if (a >= 0 && b >= 0 && c >= 0) mesh.triangles.push_back(TriangleIndex{a, b, c});
    }
    return mesh;
}

void refineByCentroids(MeshedSurface& mesh, int32_t iterations) {
    // A round that splits nothing leaves the mesh as it was, and so would
    // every round after it: stop there, however many rounds are asked for.
    bool split = true;
    for (int32_t round = 0; round < iterations && split; ++round) {
        split = false;
        // New vertices go into a copy, because pa, pb and pc refer into mesh.vertices and growing
        // that could move it. Old vertices keep their indices.
        std::vector<Point3d> vertices = mesh.vertices;
        std::vector<TriangleIndex> triangles;
        triangles.reserve(mesh.triangles.size());
        for (const TriangleIndex& t : mesh.triangles) {
            const Point3d& pa = mesh.vertices[size_t(t.i0)];
            const Point3d& pb = mesh.vertices[size_t(t.i1)];
            const Point3d& pc = mesh.vertices[size_t(t.i2)];
            Point3d n;
            triangleNormal(pa, pb, pc, n);
            const float length = static_cast<float>(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
            // Legs of 0.06 at a right angle give a root of 0.06 and are split; each part has a
            // third of the area and a root near 0.035, so it stays. The negation keeps a triangle
            // with a NaN length whole.
            if (!(std::sqrt(length) > kSplitRoot)) {
                triangles.push_back(t);
                continue;
            }
            split = true;
            const double third = 1.0 / 3.0;
            const int32_t k = int32_t(vertices.size());
            vertices.push_back(Point3d{(pa.x + pb.x + pc.x) * third, (pa.y + pb.y + pc.y) * third,
                                       (pa.z + pb.z + pc.z) * third});
            // Each part runs along one parent edge in the parent's direction, which preserves the
            // winding that back-face culling depends on. Edges are not divided, so neighbours
            // still meet without gaps.
            triangles.push_back(TriangleIndex{t.i0, t.i1, k});
            triangles.push_back(TriangleIndex{t.i1, t.i2, k});
            triangles.push_back(TriangleIndex{t.i2, t.i0, k});
        }
        mesh.vertices.swap(vertices);
        mesh.triangles.swap(triangles);
    }
}

MeshingResult meshPointCloud(ProjectionGpu& gpu, pointCloudResult& model, imageStore& images,
                             BlockPool& blocks, const psv& params) {
    Stopwatch pass("void cPointRecon::bpAll3PoissonCPU()");
    ensureProjectionPrograms(gpu);
    images.trimImageCache();
    traceValue(model.matrices.size(), " cloudResults->matrices.size()");
    const std::vector<Matrix<double>> cameras = normalCameras(model);

    const MeshingKeys keys = readMeshingKeys(params);
    const size_t N = model.bigBpData.size();
    // Applies to the cloud as it arrives, before the model is changed. The merged cloud may be
    // smaller and is not tested again.
    if (N < kMinimumMeshingPoints)
        err("%s", ("meshing: the cloud holds " + std::to_string(N) + " points, it needs at least " +
                   std::to_string(kMinimumMeshingPoints))
                      .c_str());
    traceValue(N, " cloudResults->bigBpData.size()");

    std::vector<Point3d> merged, mergedColours;
    mergeCloud(model.bigBpData, model.bigBpDataColor, model.W, keys, merged, mergedColours);
    truncateToEllipsoid(merged, mergedColours, keys.fovTranc);
    // From here on the model holds the reduced cloud, even if a later stage throws.
    model.bigBpData.swap(merged);
    model.bigBpDataColor.swap(mergedColours);
    traceValue(model.bigBpData.size(), " cloudResults->bigBpData.size()");
    const std::vector<Point3d>& points = model.bigBpData;

    const std::vector<Point3d> normals = orientPoints(points, cameras, keys.unitSize, blocks);
    // Taken from the points, not from the Poisson surface, so that surface parts reaching beyond
    // the data are cut off.
    const TrimBox box = trimBox(points);

    MeshedSurface mesh;
    {
        Stopwatch poisson("Poisson");
        std::vector<Point3f> vertices;
        std::vector<TriangleIndex> triangles;
        runPoissonMeshing(vertices, triangles, orientedPointBuffer(points, normals),
                          keys.poissOrder);
        mesh = trimSurface(vertices, triangles, box, keys.fovTranc);
    }
    traceValue(mesh.vertices.size(), " vertices.size()");
    traceValue(mesh.triangles.size(), " indices.size()");

    refineByCentroids(mesh, keys.expandTris);
    traceValue(mesh.vertices.size(), " vertices.size()");
    traceValue(mesh.triangles.size(), " indices.size()");

    MeshingResult result;
    // Must come before the swaps below, which empty the mesh.
    result.triangleColours = colourMesh(gpu, mesh.vertices, mesh.triangles, model, images, blocks);
    result.vertices.swap(mesh.vertices);
    result.triangles.swap(mesh.triangles);
    return result;
}
