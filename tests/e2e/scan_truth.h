#pragma once

// The ground truth of a scan written by tools/render_scan (scan_truth.txt)
// and the figures of a reconstruction against it: the cameras of its "pns"
// record, a similarity fitted on the camera centres, the distance of points
// to the scene's rectangles. Conventions of gpuworks/recon/camRecord.h
// (world to camera, y up, cameras looking along -z); the reconstruction's
// world is the scene's up to a similarity.

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpaceArray.h"
#include "psv.h"

namespace scan_truth {

struct Rectangle {
    std::string name;
    Eigen::Vector3d origin, u, v;
    double sizeU = 0.0, sizeV = 0.0;
};

struct Truth {
    int width = 0, height = 0;
    double fovDegrees = 0.0;
    std::vector<Rectangle> planes;
    std::vector<std::string> files;
    std::vector<Eigen::Matrix3d> rotations;
    std::vector<Eigen::Vector3d> translations;

    Eigen::Vector3d centre(size_t k) const { return -rotations[k].transpose() * translations[k]; }
    // The length of the camera path, centre to centre.
    double pathLength() const {
        double length = 0.0;
        for (size_t k = 1; k < files.size(); ++k) length += (centre(k) - centre(k - 1)).norm();
        return length;
    }
    // The truth index of a file name (compared by base name); -1 for none.
    int index(const std::string& name) const {
        const std::string base = name.substr(name.find_last_of('/') + 1);
        for (size_t k = 0; k < files.size(); ++k)
            if (files[k] == base) return static_cast<int>(k);
        return -1;
    }
};

inline Truth readTruth(const std::string& path) {
    Truth truth;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "frame") {
            f >> truth.width >> truth.height >> truth.fovDegrees;
        } else if (kind == "plane") {
            Rectangle r;
            f >> r.name;
            for (Eigen::Vector3d* v : {&r.origin, &r.u, &r.v}) f >> v->x() >> v->y() >> v->z();
            f >> r.sizeU >> r.sizeV;
            truth.planes.push_back(r);
        } else if (kind == "camera") {
            std::string file;
            Eigen::Matrix3d R;
            Eigen::Vector3d t;
            f >> file;
            for (int i = 0; i < 9; ++i) f >> R(i / 3, i % 3);
            f >> t.x() >> t.y() >> t.z();
            truth.files.push_back(file);
            truth.rotations.push_back(R);
            truth.translations.push_back(t);
        }
    }
    return truth;
}

// The distance of p to the nearest rectangle of the scene.
inline double distanceToScene(const Truth& truth, const Eigen::Vector3d& p) {
    double best = INFINITY;
    for (const Rectangle& r : truth.planes) {
        const Eigen::Vector3d d = p - r.origin;
        const double a = std::clamp(d.dot(r.u), 0.0, r.sizeU);
        const double b = std::clamp(d.dot(r.v), 0.0, r.sizeV);
        best = std::min(best, (d - a * r.u - b * r.v).norm());
    }
    return best;
}

// The nearest rectangle hit along a ray from `origin`; false for none.
inline bool castRay(const Truth& truth, const Eigen::Vector3d& origin,
                    const Eigen::Vector3d& direction, Eigen::Vector3d& hit) {
    double nearest = INFINITY;
    for (const Rectangle& r : truth.planes) {
        const Eigen::Vector3d n = r.u.cross(r.v);
        const double along = n.dot(direction);
        if (along == 0.0) continue;
        const double t = n.dot(r.origin - origin) / along;
        if (!(t > 0.0) || t >= nearest) continue;
        const Eigen::Vector3d d = origin + t * direction - r.origin;
        const double a = d.dot(r.u), b = d.dot(r.v);
        if (a < 0.0 || a > r.sizeU || b < 0.0 || b > r.sizeV) continue;
        nearest = t;
        hit = origin + t * direction;
    }
    return std::isfinite(nearest);
}

// The diagonal of the box around what the cameras see (a 16 x 12 grid of
// rays through every picture).
inline double sceneSize(const Truth& truth) {
    Eigen::Vector3d low = Eigen::Vector3d::Constant(INFINITY), high = -low;
    const double f = 0.5 * truth.height / std::tan(truth.fovDegrees * M_PI / 360.0);
    for (size_t k = 0; k < truth.files.size(); ++k)
        for (int i = 0; i <= 16; ++i)
            for (int j = 0; j <= 12; ++j) {
                const Eigen::Vector3d ray((i / 16.0 - 0.5) * truth.width / f,
                                          (j / 12.0 - 0.5) * truth.height / f, -1.0);
                Eigen::Vector3d hit;
                if (!castRay(truth, truth.centre(k), truth.rotations[k].transpose() * ray, hit))
                    continue;
                low = low.cwiseMin(hit);
                high = high.cwiseMax(hit);
            }
    return (high - low).norm();
}

// The cameras of a "pns" record: per image index the first matrix met
// (groups in order, then their entries), as its file name and world to
// camera matrix (a pose times an affine change of frame).
struct Camera {
    std::string file;
    Eigen::Matrix4d matrix;
    // Column 3 of the inverse over its (3, 3).
    Eigen::Vector3d centre() const { return matrix.inverse().col(3).hnormalized(); }
    // The world direction the camera looks along, of length 1.
    Eigen::Vector3d axis() const {
        return (matrix.inverse() * Eigen::Vector4d(0, 0, -1, 0)).head<3>().normalized();
    }
};

inline std::vector<Camera> pnsCameras(const psv& pns) {
    std::vector<std::string> names;
    for (const psv& file : pns["filenames"].rNsa()) names.push_back(file["string"].rString());
    std::map<int, Camera> byImage;
    for (const psv& group : pns["matrices"].rNsa()) {
        const cArray& indices = group["matind"].rCa();
        const cArray& values = group["matValue"].rCa();
        for (int j = 0; j < indices.dx; ++j) {
            const int image = reinterpret_cast<const int32_t*>(indices.data)[j];
            if (byImage.count(image) != 0 || image < 0 || image >= static_cast<int>(names.size()))
                continue;
            Camera c;
            c.file = names[image];
            const double* m = reinterpret_cast<const double*>(values.data) + 16 * j;
            for (int e = 0; e < 16; ++e) c.matrix(e / 4, e % 4) = m[e];
            byImage[image] = c;
        }
    }
    std::vector<Camera> cameras;
    for (const auto& entry : byImage) cameras.push_back(entry.second);
    return cameras;
}

// The points of a "pns" record.
inline std::vector<Eigen::Vector3d> pnsPoints(const psv& pns) {
    std::vector<Eigen::Vector3d> points;
    const cArray& a = pns["Points"].rCa();
    const float* p = reinterpret_cast<const float*>(a.data);
    for (int i = 0; i < a.dy; ++i) points.emplace_back(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    return points;
}

// What a reconstruction is measured by.
struct Figures {
    size_t cameras = 0;
    // Centre error rms after the similarity, in shares of the path length.
    double centreRms = NAN;
    // Cloud: median and 90th percentile distance to the scene, in shares of
    // the scene size, and the points compared.
    double pointMedian = NAN;
    double point90 = NAN;
    size_t points = 0;
    // The reconstruction's world onto the scene's.
    Eigen::Matrix4d similarity = Eigen::Matrix4d::Identity();
};

// The distances of `points` (of the reconstruction's world) to the scene
// through `similarity`, in shares of the scene size.
inline std::vector<double> sceneDistances(const Truth& truth, const Eigen::Matrix4d& similarity,
                                          const std::vector<Eigen::Vector3d>& points) {
    std::vector<double> distances;
    const double size = sceneSize(truth);
    for (const Eigen::Vector3d& p : points) {
        if (!p.allFinite()) continue;
        distances.push_back(distanceToScene(truth, (similarity * p.homogeneous()).hnormalized()) /
                            size);
    }
    return distances;
}

inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

inline double pathLength(const std::vector<Eigen::Vector3d>& centres) {
    double length = 0.0;
    for (size_t k = 1; k < centres.size(); ++k) length += (centres[k] - centres[k - 1]).norm();
    return length;
}

// The figures of a reconstruction against the truth. The similarity is
// fitted on the cameras: their centres and, one path length ahead of each,
// a point on its axis (a short, nearly straight path alone leaves the turn
// about itself open).
inline Figures figures(const Truth& truth, const std::vector<Camera>& cameras,
                       const std::vector<Eigen::Vector3d>& points) {
    Figures out;
    std::vector<Eigen::Vector3d> from, to, fromAxes, toAxes;
    for (const Camera& c : cameras) {
        const int k = truth.index(c.file);
        if (k < 0 || !c.centre().allFinite() || !c.axis().allFinite()) continue;
        from.push_back(c.centre());
        to.push_back(truth.centre(k));
        fromAxes.push_back(c.axis());
        toAxes.push_back(-truth.rotations[k].row(2).transpose());
    }
    out.cameras = from.size();
    if (from.size() < 3) return out;
    const double fromLength = pathLength(from), toLength = pathLength(to);
    Eigen::Matrix3Xd A(3, 2 * from.size()), B(3, 2 * to.size());
    for (size_t i = 0; i < from.size(); ++i) {
        A.col(2 * i) = from[i];
        B.col(2 * i) = to[i];
        A.col(2 * i + 1) = from[i] + fromLength * fromAxes[i];
        B.col(2 * i + 1) = to[i] + toLength * toAxes[i];
    }
    const Eigen::Matrix4d S = Eigen::umeyama(A, B, true);
    double sum = 0.0;
    for (size_t i = 0; i < from.size(); ++i)
        sum += ((S * from[i].homogeneous()).hnormalized() - to[i]).squaredNorm();
    out.centreRms = std::sqrt(sum / from.size()) / truth.pathLength();
    out.similarity = S;
    const std::vector<double> distances = sceneDistances(truth, S, points);
    out.points = distances.size();
    out.pointMedian = quantile(distances, 0.5);
    out.point90 = quantile(distances, 0.9);
    return out;
}

inline Figures figures(const Truth& truth, const psv& pns) {
    return figures(truth, pnsCameras(pns), pnsPoints(pns));
}

}  // namespace scan_truth
