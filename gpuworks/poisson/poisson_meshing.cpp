#include "poisson_meshing.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// The octree's headers in PCL's own order: multi_grid_octree_data.h relies
// on the four before it.
// clang-format off
#include <pcl/surface/3rdparty/poisson4/octree_poisson.h>
#include <pcl/surface/3rdparty/poisson4/sparse_matrix.h>
#include <pcl/surface/3rdparty/poisson4/function_data.h>
#include <pcl/surface/3rdparty/poisson4/ppolynomial.h>
#include <pcl/surface/3rdparty/poisson4/multi_grid_octree_data.h>
// clang-format on

#include "ConsoleLine.h"

namespace {

namespace poisson = pcl::poisson;
using Tree = poisson::Octree<2>;
using Cloud = pcl::PointCloud<pcl::PointNormal>;

constexpr size_t kCountBytes = 4;
constexpr size_t kRecordBytes = 24;
// Nodes per block of the octree's node allocator.
constexpr int kNodeBlock = 4096;
// The solver's iterations and accuracy, as pcl::Poisson drives them.
constexpr int kSolverMinIterations = 8;
constexpr double kSolverAccuracy = 1e-3;

int32_t bufferCount(const std::vector<char>& buffer) {
    int32_t n = 0;
    if (buffer.size() < kCountBytes) throw "poissonFromPoints: buffer shorter than its count";
    std::memcpy(&n, buffer.data(), kCountBytes);
    if (n < 0 || buffer.size() != kCountBytes + kRecordBytes * size_t(n))
        throw "poissonFromPoints: buffer length does not match its count";
    return n;
}

// The buffer's records as PCL's points (memcpy: the records are unaligned).
Cloud::Ptr cloudFromBuffer(const std::vector<char>& buffer, int32_t n) {
    Cloud::Ptr cloud(new Cloud);
    cloud->resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        float r[6];
        std::memcpy(r, buffer.data() + kCountBytes + kRecordBytes * size_t(i), sizeof r);
        pcl::PointNormal& p = (*cloud)[size_t(i)];
        p.x = r[0];
        p.y = r[1];
        p.z = r[2];
        p.normal_x = r[3];
        p.normal_y = r[4];
        p.normal_z = r[5];
    }
    return cloud;
}

// Largest extent of the points' box; 0 for none, not finite when a
// coordinate is not.
float largestExtent(const Cloud& cloud) {
    if (cloud.empty()) return 0.0f;
    pcl::PointNormal lo = cloud[0], hi = cloud[0];
    for (const pcl::PointNormal& p : cloud) {
        lo.x = std::min(lo.x, p.x), hi.x = std::max(hi.x, p.x);
        lo.y = std::min(lo.y, p.y), hi.y = std::max(hi.y, p.y);
        lo.z = std::min(lo.z, p.z), hi.z = std::max(hi.z, p.z);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return NAN;
    }
    return std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
}

// Fills the octree and returns the working cube (corner, edge length).
// PCL's setTree is the whole construction: the box of all points, the cube
// 1.25 x its largest extent centred on it, the weight pass at the kernel
// depth and the adaptive splatting. Where it differs from a plain
// splatting: normals are not rescaled by 2^(depth + 1) (the solution's
// scale does not move its iso-surface), and a normal of length exactly 1e-6
// is skipped with the shorter ones. Point weight 0: no value constraints.
// Minimum depth 1, the shallowest level the adaptive splatting may use: at 0
// it may splat at the root, and a sphere of 20,000 points with 0.005 noise
// at depth 6 comes out open with vertices 0.37 off.
void buildTreeFromPoints(Tree& tree, const Cloud::Ptr& cloud, int depth, int kernelDepth,
                         const PoissonParameters& p, poisson::Point3D<float>& corner,
                         float& scale) {
    poisson::TreeNodeData::UseIndex = 1;
    const int minDepth = 1;
    const float samplesPerNode = p.noSampleReset ? 0.0f : p.samplesPerNode;
    const float pointWeight = 0.0f;
    const bool adaptiveWeights = true;
    tree.setTree<pcl::PointNormal>(cloud, depth, minDepth, kernelDepth, samplesPerNode,
                                   p.scaleFactor, corner, scale, p.confidence ? 1 : 0, pointWeight,
                                   adaptiveWeights);
}

// Appends the mesh's vertices, mapped back by v scale + corner, and its
// three-cornered polygons; out-of-core corners are offset by the number of
// in-core points. Prints the two point counts and the two end lines.
void collectMesh(std::vector<Point3f>& vertices, std::vector<TriangleIndex>& triangles,
                 poisson::CoredVectorMeshData& mesh, const poisson::Point3D<float>& corner,
                 float scale) {
    const int polygons = mesh.polygonCount();
    mesh.resetIterator();
    auto mapped = [&](const poisson::Point3D<float>& q) {
        return Point3f{q.coords[0] * scale + corner.coords[0],
                       q.coords[1] * scale + corner.coords[1],
                       q.coords[2] * scale + corner.coords[2]};
    };
    const int inCore = int(mesh.inCorePoints.size());
    for (const poisson::Point3D<float>& q : mesh.inCorePoints) vertices.push_back(mapped(q));
    ConsoleLine() << inCore << '\n';
    int outOfCore = 0;
    for (; outOfCore < mesh.outOfCorePointCount(); ++outOfCore) {
        poisson::Point3D<float> q;
        mesh.nextOutOfCorePoint(q);
        vertices.push_back(mapped(q));
    }
    ConsoleLine() << outOfCore << '\n';
    ConsoleLine() << "end ply out faces \n";
    std::vector<poisson::CoredVertexIndex> polygon;
    for (int i = 0; i < polygons; ++i) {
        mesh.nextPolygon(polygon);
        if (polygon.size() != 3) continue;
        int32_t index[3];
        for (int c = 0; c < 3; ++c) index[c] = polygon[c].idx + (polygon[c].inCore ? 0 : inCore);
        triangles.push_back(TriangleIndex{index[0], index[1], index[2]});
    }
    ConsoleLine() << "end ply out \n";
}

}  // namespace

std::vector<char> orientedPointBuffer(const std::vector<Point3d>& points,
                                      const std::vector<Point3d>& normals) {
    if (points.size() != normals.size())
        throw "orientedPointBuffer: points and normals differ in length";
    if (points.size() > size_t(INT32_MAX)) throw "orientedPointBuffer: too many points";
    const int32_t n = int32_t(points.size());
    std::vector<char> buffer(kCountBytes + kRecordBytes * points.size());
    std::memcpy(buffer.data(), &n, kCountBytes);
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3d& p = points[i];
        const Point3d& v = normals[i];
        const float r[6] = {float(p.x), float(p.y), float(p.z), float(v.x), float(v.y), float(v.z)};
        std::memcpy(buffer.data() + kCountBytes + kRecordBytes * i, r, sizeof r);
    }
    return buffer;
}

int runPoissonMeshing(std::vector<Point3f>& vertices, std::vector<TriangleIndex>& triangles,
                      const std::vector<char>& buffer, int depth) {
    poissonFromPoints(vertices, triangles, buffer, depth, PoissonParameters());
    return 0;
}

int poissonFromPoints(std::vector<Point3f>& vertices, std::vector<TriangleIndex>& triangles,
                      const std::vector<char>& buffer, int depth,
                      const PoissonParameters& parameters) {
    if (depth < kFirstPoissonDepth || depth > kLastPoissonDepth)
        throw "poissonFromPoints: depth outside 3 to 14";
    const int32_t n = bufferCount(buffer);

    poisson::TreeNodeData::UseIndex = 1;
    // Releases the previous call's nodes.
    poisson::TreeOctNode::SetAllocator(kNodeBlock);

    const int kernelDepth = parameters.kernelDepth != 0 ? parameters.kernelDepth : depth - 2;
    if (kernelDepth > depth) {
        std::fprintf(stderr, "KernelDepth can't be greater than Depth: %d <= %d\n", kernelDepth,
                     depth);
        return 1;
    }
    const Cloud::Ptr cloud = cloudFromBuffer(buffer, n);
    // No points, or a box of no size: the cube would divide by a scale of 0.
    const float extent = largestExtent(*cloud);
    if (!(extent > 0.0f) || !std::isfinite(extent)) {
        poisson::CoredVectorMeshData empty;
        collectMesh(vertices, triangles, empty, poisson::Point3D<float>(), 0.0f);
        return 1;
    }

    Tree tree;
    tree.threads = 1;
    const bool reflectBoundary = true;
    tree.setBSplineData(depth, 1.0f / float(1 << depth), reflectBoundary);

    poisson::Point3D<float> corner;
    float scale = 1.0f;
    buildTreeFromPoints(tree, cloud, depth, kernelDepth, parameters, corner, scale);
    if (!parameters.noTreeClipping) tree.ClipTree();
    // PCL's finalisation takes no refine depth; the boundary refinement at
    // the extraction's divide depth keeps its subtrees self-contained.
    tree.finalize();
    tree.RefineBoundary(parameters.isoDivide);
    tree.SetLaplacianConstraints();
    // PCL's clearDotTables frees only when asked for the value table too, so
    // the divergence table of the constraints would be replaced, not freed,
    // by the solver's own; the solver still needs the value table.
    delete[] tree.fData.dvDotTable;
    tree.fData.dvDotTable = nullptr;
    const bool showResidual = false;
    tree.LaplacianMatrixIteration(parameters.solverDivide, showResidual, kSolverMinIterations,
                                  kSolverAccuracy);

    poisson::CoredVectorMeshData mesh;
    const float isoValue = tree.GetIsoValue();
    const int fullDepthIso = 0;
    const int nonLinearFit = 1;
    tree.GetMCIsoTriangles(isoValue, parameters.isoDivide, &mesh, fullDepthIso, nonLinearFit,
                           parameters.addBarycentre, parameters.polygonMesh);
    collectMesh(vertices, triangles, mesh, corner, scale);
    return 1;
}
