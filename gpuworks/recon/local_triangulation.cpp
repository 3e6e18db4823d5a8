/*
 * Builds one Delaunay triangulation of the whole cloud per camera, then turns the small triangles
 * of all views into point normals. triLocal spreads the cameras over the pool, and triLocalCamera
 * projects the points, lifts them and takes their hull. The triangles carry indices into the
 * cloud, so the same points in the same order must be passed to pointNormalsFromTriangles.
 */
#include "local_triangulation.h"

#include <cmath>

#include "point_transforms.h"
#include "pose_matrices.h"
#include "recon_trace.h"

namespace {

// The camera's distance from the origin: the centre from the inverse pose,
// scaled by 1 / V(3, 3).
float cameraDistance(const Matrix<double>& pose) {
    Matrix<double> V = invertedMatrix(pose);
    V *= 1.0 / V.at(3, 3);
    const double x = V.at(0, 3), y = V.at(1, 3), z = V.at(2, 3);
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

}  // namespace

void triLocalCamera(const Matrix<double>& pose, const std::vector<Point3d>& points, float unitSize,
                    std::vector<TriangleIndex>& out) {
    // Throws a string literal, so it is caught as const char* and not as std::exception.
    if (pose.rows != 4 || pose.cols != 4) throw "triLocal: camera matrix not 4 x 4";
    const Matrix<double> M = pose;
    std::vector<Point3d> lifted = transformPoints(M, points);
    const double d = cameraDistance(M);
    for (Point3d& p : lifted) {
        // Dividing by a negative z flips both u and v, which is a half turn and not a mirroring,
        // so the winding is kept. For (1, 2, -4) with d = 8 and unitSize = 0.5: u = -2, v = -4, w
        // = 2, lifted to (-20, -40, 220).
        const double u = (p.x / p.z) * d;
        const double v = (p.y / p.z) * d;
        const double w = static_cast<float>(unitSize * -p.z);
        p = Point3d{10.0 * u, 10.0 * v, 10.0 * (u * u + v * v + w)};
    }
    HullSentinel sentinel;
    const bool upperHull = false;
    delaunay2D(sentinel, lifted, out, upperHull);
    traceValue(out.size(), " triLocal.size()");
}

void triLocal(BlockPool& pool, const LocalTriangulationJob& job) {
    // The size test runs only after the null tests and before the region starts, since each block
    // indexes both lists without checks.
    if (!job.points || !job.cameras || !job.triangles ||
        job.triangles->size() != job.cameras->size())
        throw "triLocal: one triangle list per camera needed";
    // The job is captured by reference, which holds because run returns only after the region has
    // ended.
    pool.run(int(job.cameras->size()), [&job](int, int begin, int end) {
        for (int i = begin; i < end; ++i)
            triLocalCamera((*job.cameras)[size_t(i)], *job.points, job.unitSize,
                           (*job.triangles)[size_t(i)]);
    });
}

std::vector<Point3d> pointNormalsFromTriangles(
    const std::vector<Point3d>& points, const std::vector<std::vector<TriangleIndex>>& triangles,
    int64_t& withoutNormal) {
    std::vector<Point3d> sums(points.size());
    auto distance = [](const Point3d& a, const Point3d& b) {
        const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
        return std::sqrt(x * x + y * y + z * z);
    };
    for (const std::vector<TriangleIndex>& list : triangles) {
        for (const TriangleIndex& t : list) {
            const Point3d& p0 = points[size_t(t.i0)];
            const Point3d& p1 = points[size_t(t.i1)];
            const Point3d& p2 = points[size_t(t.i2)];
            const float perimeter =
                static_cast<float>(distance(p0, p1) + distance(p1, p2) + distance(p0, p2));
            // Long triangles span gaps in the cloud. Sides 3, 4, 5 give 12 and count; 5, 5, 6 give
            // 16 and do not. The negation drops a NaN perimeter as well.
            if (!(perimeter < 16.0f)) continue;
            Point3d n;
            triangleNormal(p0, p1, p2, n);
            const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // Scaled to length 1, so each triangle weighs the same whatever its area; one without
            // area adds nothing instead of NaN.
            const Point3d u =
                length == 0.0 ? Point3d{} : Point3d{n.x / length, n.y / length, n.z / length};
            for (int32_t index : {t.i0, t.i1, t.i2}) {
                Point3d& s = sums[size_t(index)];
                s = Point3d{s.x + u.x, s.y + u.y, s.z + u.z};
            }
        }
    }
    withoutNormal = 0;
    for (Point3d& s : sums) {
        const double length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // Opposing normals can cancel to a tiny sum whose direction is mostly rounding noise, so
        // such points count as having none.
        if (length > 0.005) {
            s = Point3d{s.x / length, s.y / length, s.z / length};
        } else {
            s = Point3d{};
            ++withoutNormal;
        }
    }
    return sums;
}
