// The slice walk's pieces beside references, one thread:
// - alignToDominantPlane on 100k points (a plane of 80k noisy points and 20k
//   of clutter) beside PCL's SACSegmentation (plane, RANSAC, 1000
//   iterations), with the normal error of both printed first;
// - finalizeSlice with 5, 20 and 40 stored slices of 2000 points and 10
//   cameras (the rebuild of the common frame, the current slice's two
//   neighbour fits, findCenterMatrix) beside one Eigen affine transform of
//   every stored point;
// - estimateSlicePairTransform on 5000 pairs beside Eigen's umeyama.
// Names are "<case>/ours" and "<case>/ref"; the table at the end pairs them.

#include <benchmark/benchmark.h>
#include <pcl/ModelCoefficients.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dominant_plane.h"
#include "matrix_algebra.h"
#include "pair_summary.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "quiet_stdout.h"
#include "reconData.h"
#include "recon_builder.h"
#include "recon_clock.h"
#include "recon_context.h"
#include "scene_tracks.h"
#include "slice_transforms.h"
#include "transform_compose.h"

namespace {

// Appended to a case name at registration and handed to the summary in main as the pair's two
// suffixes, so both uses have to take the same constants.
const char* const kOurs = "/ours";
const char* const kReference = "/ref";

// Gives the same instant on each call. finalizeOurs installs it for its run, so readings of the
// reconstruction clock do not vary between iterations.
int64_t fixedClock() { return 1650000000000000; }

// The process-wide state of one reconstruction, for a benchmark's life.
struct State {
    psv params = scene::reconParamsBlock();
    std::unique_ptr<pointCloudResult> model;
    std::unique_ptr<reconData> state;
    explicit State(float maxPointTransLen = 1e9f) {
        // Both limits are written into the block before setReconParams receives it.
        params["recon"]["iterate"]["maxPointTransLen"].rFloat() = maxPointTransLen;
        params["recon"]["iterate"]["transPerc"].rFloat() = 80.0f;
        setReconParams(params);
        setDebugMode(0);
        model = std::make_unique<pointCloudResult>(640, 480);
        cloudResults = model.get();
        state = std::make_unique<reconData>();
        state->W = 640;
        state->H = 480;
        pointRef = state.get();
        state->blocks.setThreads(1);
    }
    // The body runs before the members are destroyed, so the globals are cleared while model and
    // state still exist and never point at freed objects. Only one State may live at a time: a
    // second would take over the globals and clear them for the first when it ends.
    ~State() {
        pointRef = nullptr;
        cloudResults = nullptr;
        setReconParams(psv());
    }
};

// The plane through the origin with this normal, 10 x 10 units of it.
const Eigen::Vector3d kPlaneNormal = Eigen::Vector3d(0.1, 0.2, 1.0).normalized();

// The fixed seed gives planeOurs and planePcl the same 100k points within one build. The order in
// which the operands of a sum draw from the generator is left open by C++, so another compiler may
// produce a different set.
std::vector<Point3d> planeWithClutter() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> side(-5.0, 5.0);
    std::normal_distribution<double> noise(0.0, 0.01);
    // u, v and the normal are orthonormal, so a plane point's distance from the plane is its noise
    // term alone.
    const Eigen::Vector3d u = kPlaneNormal.unitOrthogonal(), v = kPlaneNormal.cross(u);
    std::vector<Point3d> points;
    for (int i = 0; i < 80000; ++i) {
        const Eigen::Vector3d p =
            side(random) * u + side(random) * v + noise(random) * kPlaneNormal;
        points.push_back(Point3d{p.x(), p.y(), p.z()});
    }
    // The clutter is not wholly off the plane. The plane is 0.1x + 0.2y + z = 0, which reaches z =
    // 1.5 at x = y = -5, so clutter starting at 0.5 can fall on it there.
    std::uniform_real_distribution<double> height(0.5, 5.0);
    for (int i = 0; i < 20000; ++i)
        points.push_back(Point3d{side(random), side(random), height(random)});
    return points;
}

// All three cameras are on the side the normal points to: for the first, 0.1*3 + 0.2*1 + 8 = 8.5,
// which is positive.
const std::vector<Point3d> kCameras = {Point3d{3, 1, 8}, Point3d{4, -1, 8}, Point3d{5, 0, 9}};

// The absolute value ignores the sign of the normals, so opposite vectors give 0 degrees. Without
// the cap at 1, a rounded dot product slightly above 1 would make acos return NaN.
double degreesBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::acos(std::min(1.0, std::fabs(a.normalized().dot(b.normalized())))) * 180.0 / M_PI;
}

void planeOurs(benchmark::State& bench) {
    State s;
    const std::vector<Point3d> points = planeWithClutter();
    double error = 0.0;
    for (auto _ : bench) {
        // Tables and random seed are put back outside the timed part, so each iteration starts
        // from the same contents and the same random sequence.
        bench.PauseTiming();
        s.state->bigPointTable = points;
        s.state->bigCamTable = kCameras;
        s.state->random.seed(1);
        bench.ResumeTiming();
        const Point3d N = alignToDominantPlane(*s.state, *s.model, points, kCameras);
        error = degreesBetween(Eigen::Vector3d(N.x, N.y, N.z), kPlaneNormal);
    }
    bench.counters["normal_deg"] = error;
}

void planePcl(benchmark::State& bench) {
    const std::vector<Point3d> points = planeWithClutter();
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
    for (const Point3d& p : points)
        cloud->push_back(pcl::PointXYZ(static_cast<float>(p.x), static_cast<float>(p.y),
                                       static_cast<float>(p.z)));
    pcl::SACSegmentation<pcl::PointXYZ> segmentation;
    segmentation.setModelType(pcl::SACMODEL_PLANE);
    segmentation.setMethodType(pcl::SAC_RANSAC);
    // This is an upper bound: PCL's RANSAC ends earlier once its confidence target is met.
    segmentation.setMaxIterations(1000);
    // Five times the noise deviation of 0.01, so practically all of the plane's own points count
    // as inliers.
    segmentation.setDistanceThreshold(0.05);
    segmentation.setInputCloud(cloud);
    double error = 0.0;
    for (auto _ : bench) {
        pcl::PointIndices inliers;
        pcl::ModelCoefficients coefficients;
        segmentation.segment(inliers, coefficients);
        // PCL gives the plane as a, b, c, d of ax + by + cz + d = 0, so the first three values are
        // the normal.
        error = degreesBetween(
            Eigen::Vector3d(coefficients.values[0], coefficients.values[1], coefficients.values[2]),
            kPlaneNormal);
    }
    bench.counters["normal_deg"] = error;
}

// Slices of 10 cameras and 2000 points along a line, neighbours sharing
// half their tracks, each in a frame of its own.
constexpr int kSliceCameras = 10;
constexpr int kSlicePoints = 2000;

// The frame of slice k, rising with k: slice 0 has angle 0 and no shift, slice 2 has angle
// argument 6 and an x shift of 0.2. The shift is written after the rotation has been put into G.
Matrix<double> sliceFrame(int k) {
    Matrix<double> G = identityMatrix(4);
    axisAngleRotation4(G, 3.0f * k, 0.0f, 1.0f, 0.2f);
    G.at(0, 3) = 0.1 * k;
    return G;
}

// Slice k takes 10 images from 5k and 2000 tracks from 1000k. With 5 slices that is 6000 tracks,
// the last slice ending exactly at 5999, and 35 images, of which 0 to 29 are used.
void fillSlices(State& s, int slices) {
    recon_build::ReconDataBuilder b(640, 480);
    const int images = slices * kSliceCameras / 2 + kSliceCameras;
    b.images(images);
    const int tracks = (slices + 1) * kSlicePoints / 2;
    std::vector<Point3d> world;
    for (int t = 0; t < tracks; ++t) {
        world.push_back(Point3d{0.01 * t * 0.1 + std::sin(t * 1.7), std::cos(t * 0.9),
                                -5.0 - std::fmod(t * 0.618, 2.0)});
        // The tracks carry no observations and a zero point; the positions in world reach the
        // slices through sliceInFrame.
        b.track(recon_build::Track{0, {}, Point3d{}, {0, 255, 0}, 0, -1});
    }
    std::vector<int> starts, lengths;
    sliceData current;
    for (int k = 0; k < slices; ++k) {
        std::vector<camRecord> cameras;
        for (int i = 0; i < kSliceCameras; ++i) {
            const int image = k * kSliceCameras / 2 + i;
            // The y offset cycles through 0, 0.01 and 0.02, which keeps the centres off a single
            // straight line.
            const Point3d c{0.05 * image, 0.01 * (image % 3), 0.0};
            cameras.push_back(
                recon_build::cameraLookingAt(image, c, Point3d{c.x, 0.0, -10.0}, 640, 480, 45.0f));
        }
        std::vector<int32_t> ids;
        for (int t = k * kSlicePoints / 2; t < k * kSlicePoints / 2 + kSlicePoints; ++t)
            ids.push_back(t);
        sliceData slice = recon_build::sliceInFrame(cameras, ids, world, sliceFrame(k));
        slice.fov = 45.0;
        // Undoing frame k and then applying frame k + 1 gives the exact step between the
        // neighbours. The last slice gets no toNext and the first no toPrev.
        if (k + 1 < slices)
            slice.toNext = multiply(sliceFrame(k + 1), invertedMatrix(sliceFrame(k)));
        if (k > 0) slice.toPrev = multiply(sliceFrame(k - 1), invertedMatrix(sliceFrame(k)));
        starts.push_back(k * kSliceCameras / 2);
        lengths.push_back(kSliceCameras);
        // The key is the slice's middle image: 5 for slice 0, 15 for slice 2. pairOurs looks up
        // slice 0 by this key.
        b.stored(k * kSliceCameras / 2 + kSliceCameras / 2, slice);
        if (k == slices / 2) current = slice;
    }
    b.slices(starts, lengths, 1);
    b.current(current);
    b.fill(*s.state, *s.model);
    // Names the same slice that was copied into current. With 5, 20 or 40 slices it has a
    // neighbour on both sides; with the 2 of pairOurs it is the last one.
    s.state->sInd = slices / 2;
}

void finalizeOurs(benchmark::State& bench, int slices) {
    setReconClock(fixedClock);
    State s;
    fillSlices(s, slices);
    QuietStdout quiet;
    for (auto _ : bench) {
        // Raised before each call, so no iteration depends on what the previous one left in the
        // flag. The rest of the state is not rebuilt, and changes made by a call carry over to the
        // next.
        s.state->current->unsaved = true;
        s.state->finalizeSlice();
    }
    setReconClock(nullptr);
}

void finalizeEigen(benchmark::State& bench, int slices) {
    Eigen::Matrix3Xd points = Eigen::Matrix3Xd::Random(3, slices * kSlicePoints);
    Eigen::Affine3d A = Eigen::Affine3d::Identity();
    // Eigen multiplies each step on the right, so a point is first translated and then rotated.
    A.rotate(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY())).translate(Eigen::Vector3d(1, 2, 3));
    Eigen::Matrix3Xd out(3, points.cols());
    for (auto _ : bench) {
        out = A * points;
        benchmark::DoNotOptimize(out.data());
    }
}

constexpr int kPairs = 5000;

void pairOurs(benchmark::State& bench) {
    State s;
    fillSlices(s, 2);
    // This share and inlierShare are both set to the full value, as umeyama on the other side fits
    // over all its pairs.
    s.params["recon"]["iterate"]["inliersPerc"].rFloat() = 100.0f;
    s.state->inlierShare = 1.0f;
    // Two slices of the same 5000 tracks.
    std::vector<camRecord> cameras = s.state->sets[kSliceCameras / 2]->cid;
    std::vector<int32_t> ids;
    std::vector<Point3d> world;
    for (int t = 0; t < kPairs; ++t) {
        ids.push_back(t);
        world.push_back(
            Point3d{std::sin(t * 1.7), std::cos(t * 0.9), -5.0 - std::fmod(t * 0.618, 2.0)});
    }
    // fillSlices(s, 2) made only 3000 tracks, while the ids below run to 4999, so the table is
    // replaced by one with an entry for each id.
    s.state->bigPointTable.assign(kPairs, Point3d{});
    const sliceData a = recon_build::sliceInFrame(cameras, ids, world, sliceFrame(0));
    // Frame 3 against frame 0 makes the transform to be found a real rotation and shift, not the
    // identity.
    const sliceData b = recon_build::sliceInFrame(cameras, ids, world, sliceFrame(3));
    Matrix<double> M;
    int pairs = 0;
    for (auto _ : bench) {
        estimateSlicePairTransform(*s.state, a, b, M, pairs);
        benchmark::DoNotOptimize(M.data);
    }
    bench.counters["pairs"] = pairs;
}

// Only the number of pairs matches pairOurs; the points are random ones in [-1, 1], and b is an
// exact rotation of a. The last argument of umeyama asks for the scale as well.
void pairUmeyama(benchmark::State& bench) {
    Eigen::Matrix3Xd a = Eigen::Matrix3Xd::Random(3, kPairs);
    const Eigen::Affine3d A(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
    const Eigen::Matrix3Xd b = A * a;
    for (auto _ : bench) {
        Eigen::Matrix4d T = Eigen::umeyama(a, b, true);
        benchmark::DoNotOptimize(T.data());
    }
}

void registerPairs() {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark((std::string("alignToDominantPlane_100k_vs_PCL_RANSAC") + kOurs).c_str(),
                      planeOurs)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark((std::string("alignToDominantPlane_100k_vs_PCL_RANSAC") + kReference).c_str(),
                      planePcl)
        ->Unit(benchmark::kMillisecond);
    for (int slices : {5, 20, 40}) {
        const std::string name =
            "finalizeSlice_" + std::to_string(slices) + "x2000_vs_Eigen_affine";
        // The slice count is passed on as the second argument of both functions. The library keeps
        // its own copy of the name, so the temporary string may go.
        RegisterBenchmark((name + kOurs).c_str(), finalizeOurs, slices)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark((name + kReference).c_str(), finalizeEigen, slices)
            ->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark((std::string("estimateSlicePairTransform_5000_vs_umeyama") + kOurs).c_str(),
                      pairOurs)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark(
        (std::string("estimateSlicePairTransform_5000_vs_umeyama") + kReference).c_str(),
        pairUmeyama)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerPairs();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU time per call)", "ours", "reference", 52, 3, 2,
         "Units: ms. The plane search prints the normal error of both as normal_deg; the\n"
         "finalisation includes findCenterMatrix (up to 65536 sampled triangles a call).\n"},
        PairSummaryReporter::cpuTime());
}
