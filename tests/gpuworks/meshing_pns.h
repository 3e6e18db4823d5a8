#pragma once

// Known surfaces (meshing_scene.h) as the result record a reconstruction
// sends ("pns"): the cloud, one group of camera matrices around it, and
// pictures of the cloud's colours as those cameras see them.

#include <cmath>
#include <string>
#include <vector>

#include "cNameSpace.h"
#include "jpeg_file.h"
#include "meshing_scene.h"
#include "pointCloudResult.h"
#include "psv.h"

namespace meshing_scene {

// The record of `cloud` seen by `cameras` (one group, image k for camera
// k), with `files` as its picture names: frame W x H, the default field of
// view (40 degrees), principal point at the centre, no lens correction.
inline void describeCloud(pointCloudResult& model, const Cloud& cloud,
                          const std::vector<Matrix<double>>& cameras,
                          const std::vector<std::string>& files) {
    model.bigBpData = cloud.points;
    model.bigBpDataColor = cloud.colours;
    model.bigBpDataSlice.assign(cloud.points.size(), 0);
    model.matrices.assign(1, cameras);
    model.matind.assign(1, {});
    for (size_t k = 0; k < cameras.size(); ++k)
        model.matind[0].push_back(int32_t(k % std::max<size_t>(files.size(), 1)));
    model.filenames = files;
}

// The viewing ray of pixel (column c, row from the top) of a W x H picture
// at the default field of view, in world coordinates (camRecord.h).
inline Point3d pixelRay(const Matrix<double>& pose, int W, int H, int c, int row) {
    const double s = 2.0 * std::tan(20.0 * M_PI / 180.0) / H;
    const double y = (H - 1) - row;
    const double d[3] = {(c - W * 0.5) * s, (y - H * 0.5) * s, -1.0};
    Point3d w;
    w.x = pose.at(0, 0) * d[0] + pose.at(1, 0) * d[1] + pose.at(2, 0) * d[2];
    w.y = pose.at(0, 1) * d[0] + pose.at(1, 1) * d[1] + pose.at(2, 1) * d[2];
    w.z = pose.at(0, 2) * d[0] + pose.at(1, 2) * d[1] + pose.at(2, 2) * d[2];
    return w;
}

// Pictures of the unit sphere, red above z = 0 and green below, on a blue
// background, one per camera: directory + stem + k + ".jpg".
inline std::vector<std::string> writeSpherePictures(const std::vector<Matrix<double>>& cameras,
                                                    int W, int H, const std::string& directory,
                                                    const std::string& stem) {
    std::vector<std::string> files;
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    for (size_t k = 0; k < cameras.size(); ++k) {
        const Point3d C = cameraCentre(cameras[k]);
        for (int row = 0; row < H; ++row)
            for (int c = 0; c < W; ++c) {
                const Point3d d = pixelRay(cameras[k], W, H, c, row);
                // |C + t d| = 1, the nearer root.
                const double a = dot(d, d), b = 2 * dot(C, d), e = dot(C, C) - 1;
                const double disc = b * b - 4 * a * e;
                uint8_t* px = &rgb[(size_t(row) * W + c) * 3];
                px[0] = 0, px[1] = 0, px[2] = 200;
                if (disc < 0) continue;
                const double t = (-b - std::sqrt(disc)) / (2 * a);
                const double z = C.z + t * d.z;
                px[2] = 0;
                (z > 0 ? px[0] : px[1]) = 255;
            }
        files.push_back(directory + stem + std::to_string(k) + ".jpg");
        write_JPEG_file(files.back().c_str(), 95, W, H, true, rgb.data());
    }
    return files;
}

// The six keys of params "meshing".
struct MeshingTestKeys {
    int unitMerge = 1;
    int fovTranc = 10;
    float unitSize = 0.003f;
    // 66 cells per unit at W 320.
    float unitFact = 8.0f;
    int poissOrder = 6;
    int expandTris = 1;
};

inline psv meshingParams(const MeshingTestKeys& k = {}) {
    psv block;
    block.init(Struct);
    block.declare("unitMerge", k.unitMerge, true);
    block.declare("fovTranc", k.fovTranc, true);
    block.declare("unitSize", k.unitSize, true);
    block.declare("unitFact", k.unitFact, true);
    block.declare("poissOrder", k.poissOrder, true);
    block.declare("expandTris", k.expandTris, true);
    psv params;
    params.init(Struct);
    params.declare("meshing", block.rNs(), true);
    return params;
}

// The counted lines and timers of a pass over `points` points and one camera
// group, in the order they come.
inline std::vector<std::string> passLines(size_t points) {
    const std::string count = std::to_string(points);
    return {"              1 cloudResults->matrices.size()\n",
            std::string(15 - count.size(), ' ') + count + " cloudResults->bigBpData.size()\n",
            " cloudResults->bigBpData.size()\n",
            " triLocal.size()\n",
            " cntNotzRef\n",
            "Poisson time ",
            " vertices.size()\n",
            " indices.size()\n",
            " vertices.size()\n",
            " indices.size()\n",
            "go texturing",
            "full OK",
            "void cPointRecon::bpAll3PoissonCPU() time "};
}

// Whether the tags appear in `text` in this order, each after the one
// before.
inline bool inOrder(const std::string& text, const std::vector<std::string>& tags) {
    size_t at = 0;
    for (const std::string& tag : tags) {
        at = text.find(tag, at);
        if (at == std::string::npos) return false;
        at += tag.size();
    }
    return true;
}

}  // namespace meshing_scene
