// The reconstruction's camera pose path on a synthetic scene: centres by the
// robust three-point search, rotations by the linear fit, and the rays of the
// recovered cameras meeting at the points.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "point_transforms.h"
#include "camera_ring_scene.h"

namespace {

constexpr int kCameras = 8;
constexpr int kPoints = 300;

double distance(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Each view is one index k across three parallel lists: images[k][i] is what cameras[k] sees of
// points[i], and poses[k] is recovered from those observations alone. cameras and points have
// default initialisers, so they are complete before the constructor body projects anything.
struct Scene {
    std::vector<synthetic::Camera> cameras = synthetic::cameraRing(kCameras, 30.0);
    std::vector<Point3d> points = synthetic::pointBall(kPoints, 8.0, 11);
    std::vector<std::vector<Point2f>> images;
    std::vector<synthetic::RecoveredPose> poses;

    Scene(double sigma, bool yDown = false) {
        for (int k = 0; k < kCameras; ++k) {
            // The seed 100 + k gives every camera its own noise, so errors are not repeated from
            // view to view.
            images.push_back(synthetic::project(cameras[k], points, sigma, 100 + k, yDown));
            poses.push_back(synthetic::recoverPose(points, images[k]));
        }
    }
};

// Pixel position of p through a recovered pose, in the projection the scene uses.
Point2f reproject(const Matrix<double>& pose, const Point3d& p) {
    // In camera coordinates visible points have negative z, so -q.z is the depth. Dividing by it
    // and then by s turns the slope into pixels: q = (0, 0, -10) lands on the image centre.
    const Point3d q = transformPoint(pose, p);
    const double s = synthetic::pixelScale();
    return Point2f{static_cast<float>(synthetic::kWidth / 2.0 + (q.x / -q.z) / s),
                   static_cast<float>(synthetic::kHeight / 2.0 + (q.y / -q.z) / s)};
}

// Least-squares point nearest to the rays (c_k, d_k), d_k unit.
Point3d nearestToRays(const std::vector<Point3d>& origins, const std::vector<Point3d>& dirs) {
    // Solves the normal equations A x = b summed over the rays. At least two directions must not
    // be parallel, or A is singular and has no inverse.
    double A[9] = {}, b[3] = {};
    for (size_t k = 0; k < origins.size(); ++k) {
        const double d[3] = {dirs[k].x, dirs[k].y, dirs[k].z};
        const double c[3] = {origins[k].x, origins[k].y, origins[k].z};
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) {
                // Entry of I - d d^T, which removes the part of an offset that runs along the ray.
                // For d = (0, 0, 1) it is diag(1, 1, 0): that ray fixes x and y and says nothing
                // about z.
                const double m = (r == col ? 1.0 : 0.0) - d[r] * d[col];
                A[3 * r + col] += m;
                b[r] += m * c[col];
            }
    }
    Matrix<double> Am(3, 3, A);
    const Matrix<double> inv = invertedMatrix(Am);
    return Point3d{inv.at(0, 0) * b[0] + inv.at(0, 1) * b[1] + inv.at(0, 2) * b[2],
                   inv.at(1, 0) * b[0] + inv.at(1, 1) * b[1] + inv.at(1, 2) * b[2],
                   inv.at(2, 0) * b[0] + inv.at(2, 1) * b[1] + inv.at(2, 2) * b[2]};
}

// Distances between the points and the intersections of their recovered rays.
std::vector<double> rayMisses(const Scene& scene) {
    // Undoes the projection of reproject: a pixel becomes a bearing at z = -1, is turned into
    // world axes and starts at the recovered centre. Errors in both centre and rotation therefore
    // show up in the miss.
    const double s = synthetic::pixelScale();
    std::vector<double> misses;
    for (int i = 0; i < kPoints; ++i) {
        std::vector<Point3d> origins, dirs;
        for (int k = 0; k < kCameras; ++k) {
            const Point2f o = scene.images[k][i];
            const Point3d bearing{(o.x - synthetic::kWidth / 2.0) * s,
                                  (o.y - synthetic::kHeight / 2.0) * s, -1.0};
            const double* R = scene.poses[k].R.data;  // world direction = R^T bearing
            // Indices 0, 3, 6 walk down a column of the row-major R, which applies the transpose,
            // the inverse of a rotation.
            Point3d d{R[0] * bearing.x + R[3] * bearing.y + R[6] * bearing.z,
                      R[1] * bearing.x + R[4] * bearing.y + R[7] * bearing.z,
                      R[2] * bearing.x + R[5] * bearing.y + R[8] * bearing.z};
            // nearestToRays needs unit directions; with any other length I - d d^T is no longer a
            // projection.
            const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            dirs.push_back(Point3d{d.x / n, d.y / n, d.z / n});
            origins.push_back(scene.poses[k].centre);
        }
        misses.push_back(distance(nearestToRays(origins, dirs), scene.points[i]));
    }
    return misses;
}

TEST(CameraPose, NoiseFreeObservationsGiveTheTrueCentresAndRotations) {
    const Scene scene(0.0);
    for (int k = 0; k < kCameras; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(distance(scene.poses[k].centre, scene.cameras[k].centre), 1e-5);
        EXPECT_LT(synthetic::rotationAngle(scene.poses[k].R.data, scene.cameras[k].R), 1e-6);
        // The centre searches report a score of 1e16 when they find nothing, so a bound of 1e15
        // tells a found centre from that case.
        EXPECT_LT(scene.poses[k].bestScore, 1e15);
    }
    double worst = 0;
    for (double miss : rayMisses(scene)) worst = std::max(worst, miss);
    EXPECT_LT(worst, 1e-5);
}

TEST(CameraPose, HalfPixelNoiseKeepsCentresRotationsAndReprojectionClose) {
    const Scene scene(0.5);
    double squared = 0;
    int count = 0;
    for (int k = 0; k < kCameras; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(distance(scene.poses[k].centre, scene.cameras[k].centre), 0.15);
        EXPECT_LT(synthetic::rotationAngle(scene.poses[k].R.data, scene.cameras[k].R),
                  0.3 * M_PI / 180);
        for (int i = 0; i < kPoints; ++i) {
            const Point2f p = reproject(scene.poses[k].pose, scene.points[i]);
            const double du = p.x - scene.images[k][i].x, dv = p.y - scene.images[k][i].y;
            squared += du * du + dv * dv;
            ++count;
        }
    }
    // Each term holds both axes, so noise of 0.5 pixels per axis alone gives about sqrt(0.5) =
    // 0.71; the bound of 0.9 leaves room for the pose error.
    EXPECT_LT(std::sqrt(squared / count), 0.9);
    double worst = 0, sum = 0;
    for (double miss : rayMisses(scene)) {
        worst = std::max(worst, miss);
        sum += miss;
    }
    EXPECT_LT(worst, 0.1);
    EXPECT_LT(sum / kPoints, 0.03);
}

// Flipping the rows mirrors the image, and no rotation can undo a mirror. The centres are wrong
// even without noise, which pins down the row direction the pose path expects.
TEST(CameraPose, RowsCountedDownwardPutTheCentresWholeUnitsOff) {
    const Scene scene(0.0, true);
    for (int k = 0; k < kCameras; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(distance(scene.poses[k].centre, scene.cameras[k].centre), 1.0);
    }
}

}  // namespace
