#pragma once

// A synthetic multi-camera scene in the system's camera convention: a pose
// [R | -R C] maps world into camera coordinates, the camera looks along its
// -z axis with y up, and the viewing ray of an observation (x, y) is
// ((x - cx) sx, (y - cy) sy, -1). Shared by the geometry tests and benchmark.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Matrix.h"
#include "camera_center_search.h"
#include "least_squares_fits.h"
#include "pose_matrices.h"
#include "svd_decompose.h"
#include "vectors.h"

namespace synthetic {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kFov = 40.0f;

// Pixel scale of the slice camera model for kHeight and kFov (aspect 1).
inline float pixelScale() {
    return static_cast<float>(2.0 / (kHeight / std::tan(kFov * 0.008726646259971648)));
}

struct Camera {
    Point3d centre;
    double R[9];  // row-major world-to-camera rotation
};

// A camera at `centre` looking at the origin, y axis towards +y of the world.
inline Camera lookAtOrigin(const Point3d& centre) {
    Camera cam{centre, {}};
    const double n = std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z);
    const double z[3] = {centre.x / n, centre.y / n, centre.z / n};  // -z looks at the origin
    double x[3] = {z[2], 0.0, -z[0]};                                // up (0, 1, 0) x z
    const double xn = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double& v : x) v /= xn;
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                         z[0] * x[1] - z[1] * x[0]};
    for (int c = 0; c < 3; ++c) {
        cam.R[c] = x[c];
        cam.R[3 + c] = y[c];
        cam.R[6 + c] = z[c];
    }
    return cam;
}

// `count` cameras on a circle of `radius` about the origin, slightly above
// and below the equator in turn.
inline std::vector<Camera> cameraRing(int count, double radius) {
    std::vector<Camera> cams;
    for (int k = 0; k < count; ++k) {
        const double phi = 2 * M_PI * k / count;
        const double height = (k % 2 ? 3.0 : -2.0);
        cams.push_back(
            lookAtOrigin(Point3d{radius * std::cos(phi), height, radius * std::sin(phi)}));
    }
    return cams;
}

// `count` points uniform in a ball of `radius` about the origin.
inline std::vector<Point3d> pointBall(int count, double radius, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Point3d> points;
    while (static_cast<int>(points.size()) < count) {
        const Point3d p{unit(engine), unit(engine), unit(engine)};
        if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0)
            points.push_back(Point3d{radius * p.x, radius * p.y, radius * p.z});
    }
    return points;
}

inline Point3d toCamera(const Camera& cam, const Point3d& p) {
    const double d[3] = {p.x - cam.centre.x, p.y - cam.centre.y, p.z - cam.centre.z};
    const double* R = cam.R;
    return Point3d{R[0] * d[0] + R[1] * d[1] + R[2] * d[2], R[3] * d[0] + R[4] * d[1] + R[5] * d[2],
                   R[6] * d[0] + R[7] * d[1] + R[8] * d[2]};
}

// Pixel position of p in the camera (principal point at the image centre),
// with Gaussian noise of `sigma` pixels per coordinate. `yDown` counts the
// rows downward instead, the other convention.
inline std::vector<Point2f> project(const Camera& cam, const std::vector<Point3d>& points,
                                    double sigma, unsigned seed, bool yDown = false) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    const double s = pixelScale(), cx = kWidth / 2.0, cy = kHeight / 2.0;
    std::vector<Point2f> image;
    for (const Point3d& p : points) {
        const Point3d q = toCamera(cam, p);
        double u = cx + (q.x / -q.z) / s;
        double v = (q.y / -q.z) / s;
        v = yDown ? cy - v : cy + v;
        if (sigma > 0) {
            u += noise(engine);
            v += noise(engine);
        }
        image.push_back(Point2f{static_cast<float>(u), static_cast<float>(v)});
    }
    return image;
}

struct RecoveredPose {
    Point3d centre;
    Matrix<double> R;     // orthonormal world-to-camera rotation
    Matrix<double> pose;  // makePose(R, centre)
    double bestScore = 0;
};

// The reconstruction's way: the centre by robustCameraCenterP3P, R by
// fitLinear3D of the unit world directions onto the unit bearings (in single
// precision), made orthonormal, and the pose from both.
inline RecoveredPose recoverPose(const std::vector<Point3d>& points,
                                 const std::vector<Point2f>& image) {
    const float s = pixelScale();
    const Point2f scale{s, s}, centre{kWidth / 2.0f, kHeight / 2.0f};
    RecoveredPose out;
    out.centre = robustCameraCenterP3P(points, image, scale, centre, &out.bestScore);
    std::vector<Point3d> directions, bearings;
    for (size_t i = 0; i < points.size(); ++i) {
        const float p = (image[i].x - centre.x) * scale.x, q = (image[i].y - centre.y) * scale.y;
        const float r = std::sqrt(q * q + 1 + p * p);
        bearings.push_back(Point3d{p * (1 / r), q * (1 / r), -(1 / r)});
        const Point3d d{points[i].x - out.centre.x, points[i].y - out.centre.y,
                        points[i].z - out.centre.z};
        const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        directions.push_back(Point3d{d.x / n, d.y / n, d.z / n});
    }
    fitLinear3D(directions, bearings, out.R);
    orthogonalize(out.R);
    out.pose = makePose(out.R, out.centre);
    return out;
}

// Angle in radians between two rotations (row-major 3 x 3).
inline double rotationAngle(const double* A, const double* B) {
    double trace = 0;  // trace(A B^T)
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) trace += A[3 * r + c] * B[3 * r + c];
    const double cosine = std::max(-1.0, std::min(1.0, (trace - 1) / 2));
    return std::acos(cosine);
}

}  // namespace synthetic
