#pragma once

// The reconstruction run's use of the slice walk, for the core's tests: the
// slice move, the passes of forward and backward sweeps and the final sweep
// (without the GPU depth projection), the fixed-angle start; and the figures
// of a finished walk against the truth of scene tracks.

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "lens_model.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "quiet_stdout.h"
#include "reconData.h"
#include "recon_test_support.h"
#include "scene_slice.h"
#include "scene_tracks.h"

namespace recon_test {

struct WalkRecord {
    float accError = 0.0f;
    float sweepError = 0.0f;
    int moves = 0;
    int iterations = 0;
};

// One slice move as the run makes it: finalizeSlice, stepSlice, the scale
// 1, then iterate until the slice error is below 3 (NaN is not), 11 calls at
// most. Returns stepSlice's result.
inline int sliceMove(reconData& r, int direction, WalkRecord& w) {
    r.finalizeSlice();
    const int ended = r.stepSlice(direction);
    if (ended != 0) {
        w.sweepError = w.accError;
        w.accError = 0.0f;
    }
    r.current->scale = 1.0;
    int calls = 0;
    do {
        r.iterate(w.accError);
        ++calls;
    } while (!(r.current->error < 3.0) && calls < 11);
    w.iterations += calls;
    ++w.moves;
    return ended;
}

// The current slice's back-projection points made anew.
inline void makeSmallPointSet(reconData& r) {
    r.current->bpData.clear();
    r.current->bpDataColor.clear();
    r.makeBpData();
}

// The run of N - 1 passes (forward and backward sweeps, correction on after
// pass 4), the last finalisation, the move in place, the final sweep with
// the full-run flag (back-projection points, no depth projection) and the
// closing move back; the run then ends with applyInverseAccu, which the
// caller makes. afterMove(pass) follows every move of the passes and of the
// final sweep (pass N there).
inline void walkRun(reconData& r, pointCloudResult& m, int N, WalkRecord& w,
                    const std::function<void(int pass)>& afterMove) {
    m.fullRun = false;
    for (int p = 1; p <= N - 1; ++p) {
        for (int direction : {1, -1}) {
            int ended = 0;
            do {
                ended = sliceMove(r, direction, w);
                afterMove(p);
            } while (ended == 0);
        }
        if (p == 4) m.correctionOn = true;
    }
    r.finalizeSlice();
    sliceMove(r, 0, w);
    m.fullRun = true;
    int ended = 0;
    do {
        makeSmallPointSet(r);
        ended = sliceMove(r, 1, w);
        afterMove(N);
    } while (ended == 0);
    makeSmallPointSet(r);
    sliceMove(r, -1, w);
}

// The fixed-angle start of the run (angle >= 3): on the slice sInd with the
// camera stride len / 7 (1 below 7 images), the points from the images at
// half the angle and `iters` iterations, the full angle and `iters` more;
// then the slice finalised, every stored copy dropped and the slice rebuilt
// at the angle it left, with `iters` iterations. Correction stays off.
inline void fixedAngleStart(reconData& r, pointCloudResult& m, float angle, int iters,
                            WalkRecord& w) {
    const int len = r.mapLen[r.sInd];
    const int stride = r.camsInc;
    r.camsInc = len >= 7 ? len / 7 : 1;
    r.stepSlice(0);
    m.correctionOn = false;
    r.setSliceFov(angle * 0.5f);
    for (int i = 0; i < iters; ++i) r.iterate(w.accError);
    r.current->fov = angle;
    r.current->applyAngleToCameras();
    for (int i = 0; i < iters; ++i) r.iterate(w.accError);
    r.camsInc = stride;
    r.finalizeSlice();
    const double kept = r.current->fov;
    for (std::unique_ptr<sliceData>& stored : r.sets) stored.reset();
    r.current = std::make_unique<sliceData>();
    r.stepSlice(0);
    r.current->fov = static_cast<float>(kept);
    r.current->applyAngleToCameras();
    for (int i = 0; i < iters; ++i) {
        w.accError = 0.0f;
        r.iterate(w.accError);
    }
    m.correctionOn = false;
}

// Figures of a finished walk against the truth.
struct WalkFigures {
    // Share of the images of the slices with a camera matrix and a centre
    // below norm 1000 in bigCamTable.
    double registered = 0.0;
    // Centre errors (the centres of the camera matrices) after the
    // similarity (umeyama, centres and points together), in shares of the
    // diagonal of the box of the true centres.
    double centreRms = 0.0;
    double centreMax = 0.0;
    // Rotation errors of the camera matrices (nearest rotation), degrees.
    double rotationMedian = 0.0;
    double rotationMax = 0.0;
    // Reprojection rms of the placed points through each image's first
    // camera matrix and intrinsicMatrix, over the observations that are
    // not outliers (as the stages read them), pixels.
    double inlierRms = 0.0;
    // Median point error in shares of the box diagonal.
    double pointMedian = 0.0;
    double fovError = 0.0;
    size_t points = 0;
    size_t cameras = 0;
};

// The index in tracks.tracks of each track of `state` after finalizeRead
// dropped some (the kept ones stay in order). `before` holds every track's
// first image and observation count as addFrame left them.
inline std::vector<int> keptTrackTruth(const reconData& state,
                                       const std::vector<std::pair<int, size_t>>& before) {
    std::vector<int> truth;
    size_t t = 0;
    for (size_t k = 0; k < state.vtable.size(); ++k) {
        while (t < before.size() && (before[t].first != state.firstImage[k] ||
                                     before[t].second != state.vtable[k].size()))
            ++t;
        truth.push_back(t < before.size() ? static_cast<int>(t++) : -1);
    }
    return truth;
}

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

inline WalkFigures walkFigures(const reconData& r, const pointCloudResult& m,
                               const scene::SceneTracks& tracks, const std::vector<int>& truthOf) {
    WalkFigures f;
    // Each image's first camera matrix.
    std::vector<const Matrix<double>*> matrixOf(r.bigCamTable.size(), nullptr);
    for (size_t g = 0; g < m.matrices.size(); ++g)
        for (size_t k = 0; k < m.matrices[g].size(); ++k)
            if (matrixOf[m.matind[g][k]] == nullptr) matrixOf[m.matind[g][k]] = &m.matrices[g][k];
    std::vector<int> images;
    std::vector<char> inSlice(r.bigCamTable.size(), 0);
    for (size_t s = 0; s < r.mapStart.size(); ++s)
        for (int i = r.mapStart[s]; i < r.mapStart[s] + r.mapLen[s]; i += r.camsInc) inSlice[i] = 1;
    int slicedImages = 0;
    for (size_t i = 0; i < inSlice.size(); ++i) {
        if (!inSlice[i]) continue;
        ++slicedImages;
        const Point3d& c = r.bigCamTable[i];
        if (matrixOf[i] != nullptr && std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) < 1000.0)
            images.push_back(static_cast<int>(i));
    }
    f.registered = slicedImages > 0 ? static_cast<double>(images.size()) / slicedImages : 0.0;
    std::vector<int> placed;
    for (size_t t = 0; t < r.bigPointTable.size(); ++t) {
        const Point3d& p = r.bigPointTable[t];
        if (r.bigPointTableIsNCort[t] != 0 && truthOf[t] >= 0 &&
            std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < 1000.0)
            placed.push_back(static_cast<int>(t));
    }
    f.cameras = images.size();
    f.points = placed.size();
    if (images.size() < 2) return f;

    const int n = static_cast<int>(images.size() + placed.size());
    Eigen::Matrix3Xd est(3, n), truth(3, n);
    // The centres from the camera matrices, which applyInverseAccu moves
    // with the points (bigCamTable it leaves).
    for (size_t k = 0; k < images.size(); ++k) {
        Point3d c;
        splitPose(*matrixOf[images[k]], c);
        const scene::Vec t = tracks.poses[images[k]].centre();
        est.col(k) << c.x, c.y, c.z;
        truth.col(k) << t.x, t.y, t.z;
    }
    for (size_t k = 0; k < placed.size(); ++k) {
        const Point3d& p = r.bigPointTable[placed[k]];
        const scene::Vec& w = tracks.tracks[truthOf[placed[k]]].world;
        est.col(images.size() + k) << p.x, p.y, p.z;
        truth.col(images.size() + k) << w.x, w.y, w.z;
    }
    const Eigen::Matrix4d S = Eigen::umeyama(est, truth, true);
    const double scale = std::cbrt(S.block<3, 3>(0, 0).determinant());
    const Eigen::Matrix3d Ru = S.block<3, 3>(0, 0) / scale;
    const Eigen::Matrix3Xd mapped = (S.block<3, 3>(0, 0) * est).colwise() + S.block<3, 1>(0, 3);

    Eigen::Vector3d lo = truth.col(0), hi = truth.col(0);
    for (size_t k = 0; k < images.size(); ++k) {
        lo = lo.cwiseMin(truth.col(k));
        hi = hi.cwiseMax(truth.col(k));
    }
    const double extent = (hi - lo).norm();
    double sum = 0.0;
    for (size_t k = 0; k < images.size(); ++k) {
        const double e = (mapped.col(k) - truth.col(k)).norm() / extent;
        sum += e * e;
        f.centreMax = std::max(f.centreMax, e);
    }
    f.centreRms = std::sqrt(sum / images.size());
    std::vector<double> pointErrors;
    for (size_t k = images.size(); k < static_cast<size_t>(n); ++k)
        pointErrors.push_back((mapped.col(k) - truth.col(k)).norm() / extent);
    f.pointMedian = medianOf(pointErrors);

    std::vector<double> rotations;
    for (int i : images) {
        Eigen::Matrix3d A;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) A(a, b) = matrixOf[i]->at(a, b);
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(A * Ru.transpose(),
                                                    Eigen::ComputeFullU | Eigen::ComputeFullV);
        const Eigen::Matrix3d Rc = svd.matrixU() * svd.matrixV().transpose();
        Eigen::Matrix3d Rt;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) Rt(a, b) = tracks.poses[i].R[a][b];
        const double c = std::max(-1.0, std::min(1.0, ((Rt.transpose() * Rc).trace() - 1.0) * 0.5));
        rotations.push_back(std::acos(c) * 180.0 / M_PI);
    }
    f.rotationMedian = medianOf(rotations);
    f.rotationMax = *std::max_element(rotations.begin(), rotations.end());

    const Matrix<double> K = intrinsicMatrix(m);
    double squares = 0.0;
    size_t observations = 0;
    for (int t : placed) {
        const scene::TrackTruth& truthTrack = tracks.tracks[truthOf[t]];
        const Point3d& X = r.bigPointTable[t];
        for (int i : images) {
            Point2f o;
            if (!r.presentObservation(t, i, o)) continue;
            if (truthTrack.outlier[i - truthTrack.first]) continue;
            const Matrix<double>& P = *matrixOf[i];
            double c[3], q[3];
            for (int a = 0; a < 3; ++a)
                c[a] = P.at(a, 0) * X.x + P.at(a, 1) * X.y + P.at(a, 2) * X.z + P.at(a, 3);
            for (int a = 0; a < 3; ++a)
                q[a] = K.at(a, 0) * c[0] + K.at(a, 1) * c[1] + K.at(a, 2) * c[2];
            const double dx = q[0] / q[2] - o.x, dy = q[1] / q[2] - o.y;
            squares += dx * dx + dy * dy;
            ++observations;
        }
    }
    f.inlierRms = observations > 0 ? std::sqrt(squares / observations) : NAN;
    f.fovError = std::fabs(m.DF_ANGLE - tracks.fovDegrees);
    return f;
}

// The angle, degrees, between the third axis and the normal of the placed
// points whose true point lies on the ground (z = 0), fitted by least
// squares in the common frame; NaN for fewer than 3.
inline double groundNormalDegrees(const reconData& r, const scene::SceneTracks& tracks,
                                  const std::vector<int>& truthOf) {
    std::vector<Eigen::Vector3d> ground;
    for (size_t t = 0; t < r.bigPointTable.size(); ++t) {
        const Point3d& p = r.bigPointTable[t];
        if (r.bigPointTableIsNCort[t] == 0 || truthOf[t] < 0 ||
            !(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < 1000.0))
            continue;
        if (std::fabs(tracks.tracks[truthOf[t]].world.z) > 1e-9) continue;
        ground.emplace_back(p.x, p.y, p.z);
    }
    if (ground.size() < 3) return NAN;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& g : ground) mean += g;
    mean /= static_cast<double>(ground.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const Eigen::Vector3d& g : ground) scatter += (g - mean) * (g - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    const Eigen::Vector3d normal = solver.eigenvectors().col(0);
    return std::acos(std::min(1.0, std::fabs(normal.z()))) * 180.0 / M_PI;
}

// The scene of the walk tests: the ground, box and wall passed along a
// straight line at 0.05 a frame, turning 0.1 degrees a frame, 640 x 480 at a
// vertical field of view of 50 degrees.
constexpr double kWalkFov = 50.0;

inline scene::SceneTracks walkSceneTracks(int frames, const scene::TrackOptions& options) {
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(4);
    scene::CameraPath path;
    path.start = scene::Vec{-2.2, -2.5, 1.6};
    path.velocity = scene::Vec{0.05, 0.0, 0.0};
    path.yawDegrees = 0.0;
    path.yawRateDegrees = 0.1;
    const scene::SceneSequence sequence =
        scene::viewSequence(world, scene::coreIntrinsics(640, 480, kWalkFov), path, frames);
    return scene::makeSceneTracks(world, sequence, kWalkFov, options);
}

enum class WalkStart { Truth, Perturbed, FixedAngle };

// A run of the core on the scene's records: finalizeRead (slices grown from
// the tracks, camera stride 1), a start, the walk. Standard output is
// discarded throughout.
struct SceneWalk {
    psv params = scene::reconParamsBlock();
    std::unique_ptr<ReconState> s;
    scene::SceneTracks tracks;
    std::vector<int> truthOf;
    WalkRecord record;

    SceneWalk(int frames, const scene::TrackOptions& options, int commonTrans)
        : tracks(walkSceneTracks(frames, options)) {
        params["recon"]["iterate"]["commonTrans"].rInt() = commonTrans;
        // The neighbour pairs keep the points within this of the middle
        // camera's distance from the slice's origin: a slice normalised to
        // an rms radius of 8 needs the scene's size (0.05 keeps fewer than
        // four pairs, and the chain takes the identity).
        params["recon"]["iterate"]["maxPointTransLen"].rFloat() = 20.0f;
        s = std::make_unique<ReconState>(640, 480, params);
        QuietStdout quiet;
        reconData& state = r();
        addSceneRecords(state, tracks);
        std::vector<std::pair<int, size_t>> before;
        for (size_t t = 0; t < state.vtable.size(); ++t)
            before.emplace_back(state.firstImage[t], state.vtable[t].size());
        state.finalizeRead();
        truthOf = keptTrackTruth(state, before);
        m().DF_ANGLE = static_cast<float>(kWalkFov);
    }
    reconData& r() const { return s->state(); }
    pointCloudResult& m() const { return s->model(); }
    int initIters() const { return params["recon"]["initSeg"]["iters"].rInt(); }
    int middleImage() const {
        const sliceData& c = *r().current;
        return c.cid[c.cid.size() / 2].imageIndex;
    }

    // The truth, the perturbed truth (at the true field of view), each with
    // initSeg's "iters" iterations as the run's start ends; or the
    // fixed-angle start at the true angle.
    void start(WalkStart how) {
        QuietStdout quiet;
        if (how == WalkStart::FixedAngle) {
            fixedAngleStart(r(), m(), static_cast<float>(kWalkFov), initIters(), record);
            return;
        }
        r().stepSlice(0);
        const int first = r().mapStart[r().sInd];
        const int count = r().mapLen[r().sInd] / r().camsInc;
        const scene::SliceTruth truth =
            scene::SliceTruth::fromSceneTracks(r(), tracks, first, count, truthOf);
        scene::placeSlice(r(), m(), truth);
        if (how == WalkStart::Perturbed) {
            scene::StartPerturbation perturbation;
            perturbation.fovDegrees = 0.0;
            scene::perturbSlice(*r().current, perturbation);
        }
        for (int i = 0; i < initIters(); ++i) {
            record.accError = 0.0f;
            r().iterate(record.accError);
        }
    }
    void run(int N, const std::function<void(int)>& afterMove) {
        QuietStdout quiet;
        walkRun(r(), m(), N, record, afterMove);
    }
    WalkFigures figures() const { return walkFigures(r(), m(), tracks, truthOf); }
};

}  // namespace recon_test
