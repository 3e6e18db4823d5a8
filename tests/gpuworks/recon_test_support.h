#pragma once

// Helpers shared by the reconstruction core's tests: the process-wide state
// made and freed around a test, hand-made registration records, and the
// core's camera built from a scene pose.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Matrix.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "camRecord.h"
#include "geometry_test_support.h"
#include "pointCloudResult.h"
#include "psv.h"
#include "reconData.h"
#include "recon_context.h"
#include "scene_core_camera.h"
#include "scene_tracks.h"

namespace recon_test {

using geometry_test::capturedStdout;
using geometry_test::thrownText;

// The member `key` of block `block` of params "recon" (Int or Float).
inline psv& reconKey(psv& params, const char* block, const char* key) {
    return params["recon"][block][key];
}

// Makes pointRef (W x H) and cloudResults with `params` installed and the
// debug switch off, and frees them again: one reconstruction per test.
class ReconState {
public:
    explicit ReconState(int width = 640, int height = 480,
                        const psv& params = scene::reconParamsBlock()) {
        setReconParams(params);
        setDebugMode(0);
        cloudResults = new pointCloudResult(width, height);
        try {
            pointRef = new reconData();
        } catch (...) {
            delete cloudResults;
            cloudResults = nullptr;
            setReconParams(psv());
            throw;
        }
        pointRef->W = width;
        pointRef->H = height;
    }
    ReconState(const ReconState&) = delete;
    ReconState& operator=(const ReconState&) = delete;
    ~ReconState() {
        delete pointRef;
        pointRef = nullptr;
        delete cloudResults;
        cloudResults = nullptr;
        setDebugMode(0);
        setReconParams(psv());
    }
    reconData& state() { return *pointRef; }
    pointCloudResult& model() { return *cloudResults; }
};

// One point of a hand-made record: hash, column, row (from the top), btouch.
struct RecordPoint {
    int hash;
    float x;
    float row;
    int btouch;
};

inline cArray intArray(const std::vector<int>& values) {
    cArray a(Int, static_cast<int>(values.size()), 1, 1);
    for (size_t i = 0; i < values.size(); ++i) reinterpret_cast<int32_t*>(a.data)[i] = values[i];
    return a;
}

// An "nsdata" record of the points, as the registration step writes it.
inline psv makeRecord(const std::vector<RecordPoint>& points, const std::string& name = "f.ppm") {
    std::vector<int> btouch, hash;
    cArray coord(Float, 2, static_cast<int>(points.size()), 1);
    float* xy = reinterpret_cast<float*>(coord.data);
    for (size_t i = 0; i < points.size(); ++i) {
        btouch.push_back(points[i].btouch);
        hash.push_back(points[i].hash);
        xy[2 * i] = points[i].x;
        xy[2 * i + 1] = points[i].row;
    }
    psv record;
    record.init(Struct);
    record.declare("btouch", intArray(btouch), true);
    record.declare("hash", intArray(hash), true);
    record.declare("coord", coord, true);
    record.declare("filename3", name, true);
    return record;
}

// Feeds every record of the scene tracks to addFrame.
inline void addSceneRecords(reconData& state, const scene::SceneTracks& tracks) {
    for (size_t k = 0; k < tracks.items.size(); ++k)
        state.addFrame(tracks.record(static_cast<int>(k)));
}

// The core's camera of frame k of the scene tracks: its true pose, centre,
// the model's principal point and pixel scales for the scene's field of view.
inline camRecord trueCamera(const scene::SceneTracks& tracks, int k,
                            const pointCloudResult& model) {
    camRecord c =
        scene::coreCamera(tracks.poses[k], tracks.width, tracks.height, tracks.fovDegrees, k);
    c.cx = model.center.x;
    c.cy = model.center.y;
    c.rotation = Matrix<double>(1, 1);
    return c;
}

inline double distance(const Point3d& a, const scene::Vec& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

inline double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

}  // namespace recon_test
