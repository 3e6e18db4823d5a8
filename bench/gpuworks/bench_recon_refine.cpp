// The refinement beside references, one thread: one iterate ("iters" 2) on
// 20 cameras x 2000 points and 40 x 5000 beside a Ceres bundle adjustment of
// the same slice from the same start (angle-axis and centre per camera, one
// focal length, DENSE_SCHUR, to convergence), with the accuracy of 11
// iterate calls and of the converged adjustment printed first; the
// projections of the slice error and of the ranking beside cv::projectPoints
// (the same number of projections); and the pixel refinement's neighbour
// lists at 5000 and 20000 points beside OpenCV's FLANN radius search making
// the same lists (its KD-tree misses some pairs; its linear index makes
// them all). Names are "<case>/ours" and "<case>/ref"; the table at the
// end pairs them.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pair_summary.h"
#include "pixel_refinement.h"
#include "pointCloudResult.h"
#include "point_ranking.h"
#include "pose_matrices.h"
#include "quiet_stdout.h"
#include "radius_neighbours.h"
#include "reconData.h"
#include "recon_clock.h"
#include "recon_context.h"
#include "scene_slice.h"
#include "slice_error.h"

namespace {

// These suffixes join the names built in registerPairs to the pairing done in main, which passes
// the same two constants to the summary. Two benchmarks form a pair when their names differ in the
// suffix alone, so both must be registered under the same stem.
const char* const kOurs = "/ours";
const char* const kReference = "/ref";
constexpr int kWidth = 640, kHeight = 480;
constexpr double kFov = 50.0;

// Scene installs this as the reconstruction clock, so code that reads that clock gets the same
// value in every run.
int64_t fixedClock() { return 1650000000000000; }

// The process-wide records of one reconstruction with a slice of `cameras`
// cameras and `points` points at 0.5 px, started perturbed (centres 5 % of
// the baseline, rotations 2 degrees, points 3 % of their depth, fov 1
// degree); the start is kept to restart from.
struct Scene {
    // Members are destroyed in reverse order, so state goes before model. The globals pointRef and
    // cloudResults point at these two objects, so only one Scene may be alive at a time: a second
    // would redirect them, and its destructor would then null them for the first.
    std::unique_ptr<pointCloudResult> model;
    std::unique_ptr<reconData> state;
    scene::SliceTruth truth;
    sliceData start;

    // Parameters and clock are set before either object is built, and each global pointer is set
    // as soon as its object exists, so the later steps run with the process-wide records in place.
    Scene(int cameras, int points) {
        setReconParams(scene::reconParamsBlock());
        setReconClock(fixedClock);
        model = std::make_unique<pointCloudResult>(kWidth, kHeight);
        cloudResults = model.get();
        state = std::make_unique<reconData>();
        pointRef = state.get();
        state->W = kWidth;
        state->H = kHeight;
        // One thread here matches num_threads in adjust and cv::setNumThreads in main, which keeps
        // the timings comparable.
        state->blocks.setThreads(1);
        scene::TrackOptions noise;
        noise.pixelNoise = 0.5;
        truth = scene::pointFieldSlice(*state, kWidth, kHeight, kFov, cameras, points, noise);
        scene::placeSlice(*state, *model, truth);
        scene::perturbSlice(*state->current, {});
        // The copy is taken after the perturbation, so restart returns to the perturbed start and
        // not to the true slice.
        start = *state->current;
    }
    // The globals are cleared in the destructor body, which runs before the members are destroyed,
    // so they never point at freed objects.
    ~Scene() {
        pointRef = nullptr;
        cloudResults = nullptr;
        setReconClock(nullptr);
    }
    // Only the current slice is put back. Observations are looked up through reconData and are not
    // part of what is restored.
    void restart() {
        *state->current = start;
        state->current->error = 0.0;
    }
};

// ---- refinement beside Ceres -----------------------------------------------

// Pixel residual of one observation: camera (angle-axis, centre), focal
// length in pixels, point; the camera looks along -z, y up.
struct Reprojection {
    // The observed pixel and the principal point. adjust fills them by aggregate initialisation,
    // so their order here matters.
    double u, v, cx, cy;
    // A template because Ceres evaluates it both with plain doubles and with its dual-number type,
    // from which it takes the derivatives.
    template <typename T>
    bool operator()(const T* camera, const T* focal, const T* X, T* residual) const {
        // The centre is subtracted before rotating, p = R(X - C), so camera[3..5] hold the centre
        // and not a translation.
        const T d[3] = {X[0] - camera[3], X[1] - camera[4], X[2] - camera[5]};
        T p[3];
        ceres::AngleAxisRotatePoint(camera, d, p);
        // Points in front have negative p[2], so -p[2] is the depth. With focal 500 and p = (0.1,
        // 0.2, -2) the projection lies 25 px from cx and 50 px from cy.
        residual[0] = cx + focal[0] * p[0] / -p[2] - u;
        residual[1] = cy + focal[0] * p[1] / -p[2] - v;
        return true;
    }
};

// The vectors are the parameter storage itself: Ceres holds pointers into them while solving, so
// they must not be resized between adding the residual blocks and the end of the solve.
struct Adjustment {
    std::vector<double> cameras;  // 6 per camera
    double focal = 0.0;
    std::vector<double> points;  // 3 per point
};

Adjustment adjustmentStart(const sliceData& slice) {
    Adjustment a;
    for (const camRecord& c : slice.cid) {
        double R[9], aa[3];
        // The pose is row-major with four columns, and the fourth is skipped: i = 5 is row 1,
        // column 2, read from data[6].
        for (int i = 0; i < 9; ++i) R[i] = c.pose.data[(i / 3) * 4 + i % 3];
        // Ceres reads a bare pointer as column-major. Without the adapter it would see the
        // transpose, which is the inverse rotation.
        ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const double*>(R)),
                                         aa);
        a.cameras.insert(a.cameras.end(),
                         {aa[0], aa[1], aa[2], c.centre.x, c.centre.y, c.centre.z});
    }
    // Half the image height over the tangent of half the vertical field of view; dividing by 360
    // both halves the angle and converts degrees. At 480 rows and 50 degrees this gives 240 /
    // tan(25°), about 514.7 px.
    a.focal = 0.5 * kHeight / std::tan(slice.fov * M_PI / 360.0);
    for (const Point3d& p : slice.GlobRes) a.points.insert(a.points.end(), {p.x, p.y, p.z});
    return a;
}

// Solves in place: the start is read from a and the result left there, while r supplies only the
// observations and the principal point. The slice stays unchanged until writeBack.
ceres::Solver::Summary adjust(const reconData& r, Adjustment& a) {
    const sliceData& slice = *r.current;
    ceres::Problem problem;
    for (size_t k = 0; k < slice.cid.size(); ++k)
        for (size_t i = 0; i < slice.GlobRes.size(); ++i) {
            // Points are identified by their track index and cameras by their image index, not by
            // their position in the slice. A pair without a seen observation adds no residual.
            const trackPoint* o = r.observation(slice.hashindices[i], slice.cid[k].imageIndex);
            if (o == nullptr || !isSeen(*o)) continue;
            // The sizes 2, 6, 1, 3 must follow the argument order of Reprojection. The null loss
            // means plain least squares, and all blocks share the one focal length. The problem
            // owns the cost function, which owns the functor, so nothing is deleted here.
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<Reprojection, 2, 6, 1, 3>(
                    new Reprojection{o->x, o->y, slice.centerX, slice.centerY}),
                nullptr, &a.cameras[6 * k], &a.focal, &a.points[3 * i]);
        }
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.num_threads = 1;
    // A ceiling well above the Ceres default of 50, meant for runs to convergence; compareAccuracy
    // prints whether convergence was reached.
    options.max_num_iterations = 200;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return summary;
}

// The adjustment's result written into the slice (poses, centres, points,
// fov) so that it is measured as the refinement is.
void writeBack(sliceData& slice, const Adjustment& a) {
    for (size_t k = 0; k < slice.cid.size(); ++k) {
        double R[9];
        // The same row-major adapter as in adjustmentStart, so the conversion there is undone
        // exactly in layout.
        ceres::AngleAxisToRotationMatrix(&a.cameras[6 * k], ceres::RowMajorAdapter3x3(R));
        Matrix<double> rotation(3, 3);
        for (int i = 0; i < 9; ++i) rotation.data[i] = R[i];
        const Point3d C{a.cameras[6 * k + 3], a.cameras[6 * k + 4], a.cameras[6 * k + 5]};
        // Centre and pose are stored separately in the record, so both must be written or they
        // would disagree.
        slice.cid[k].centre = C;
        slice.cid[k].pose = makePose(rotation, C);
    }
    for (size_t i = 0; i < slice.GlobRes.size(); ++i)
        slice.GlobRes[i] = Point3d{a.points[3 * i], a.points[3 * i + 1], a.points[3 * i + 2]};
    // Inverse of the focal formula in adjustmentStart: about 514.7 px gives back 50 degrees.
    slice.fov = 2.0 * std::atan(0.5 * kHeight / a.focal) * 180.0 / M_PI;
}

void printAccuracy(const char* name, const scene::SliceErrors& e, double seconds) {
    std::printf(
        "  %-30s rms %.3f px, centres %.2f %% of the extent (%.1f %% of the baseline), rotations "
        "max %.2f deg, fov off %.3f deg, %.1f ms\n",
        name, e.inlierRms, 100 * e.centreExtent, 100 * e.centreMax, e.rotationMax, e.fov,
        1e3 * seconds);
}

// Both methods run on one Scene, so they share the observations and the truth. The order matters:
// iterate changes the slice, and restart must come before adjustmentStart reads it.
void compareAccuracy(int cameras, int points) {
    Scene s(cameras, points);
    std::printf("%d cameras x %d points, 0.5 px, perturbed start:\n", cameras, points);
    printAccuracy("start", scene::sliceErrors(*s.state, s.truth), 0.0);
    const auto t0 = std::chrono::steady_clock::now();
    // One accumulator serves all 11 calls, whereas iterateOurs begins each timed call with a new
    // one at zero.
    float accumulator = 0.0f;
    {
        // The inner scope ends the silencing before the next accuracy line is printed.
        QuietStdout quiet;
        for (int call = 0; call < 11; ++call) s.state->iterate(accumulator);
    }
    const auto t1 = std::chrono::steady_clock::now();
    printAccuracy("iterate x 11", scene::sliceErrors(*s.state, s.truth),
                  std::chrono::duration<double>(t1 - t0).count());
    s.restart();
    Adjustment a = adjustmentStart(*s.state->current);
    const ceres::Solver::Summary summary = adjust(*s.state, a);
    writeBack(*s.state->current, a);
    // This is the time Ceres reports for the solve alone. Building the problem is left out here
    // but is included in iterateCeres, which times the whole of adjust.
    printAccuracy("Ceres converged", scene::sliceErrors(*s.state, s.truth),
                  summary.total_time_in_seconds);
    std::printf("  (Ceres: %d iterations, %s)\n", static_cast<int>(summary.iterations.size()),
                summary.termination_type == ceres::CONVERGENCE ? "converged" : "not converged");
}

void iterateOurs(benchmark::State& state, int cameras, int points) {
    Scene s(cameras, points);
    QuietStdout quiet;
    for (auto _ : state) {
        // Without the restart, later iterations would refine an already refined slice. The copy is
        // kept out of the measured time.
        state.PauseTiming();
        s.restart();
        state.ResumeTiming();
        float accumulator = 0.0f;
        s.state->iterate(accumulator);
    }
}

void iterateCeres(benchmark::State& state, int cameras, int points) {
    Scene s(cameras, points);
    const Adjustment start = adjustmentStart(s.start);
    for (auto _ : state) {
        state.PauseTiming();
        // adjust overwrites its argument, so each iteration needs a fresh copy of the start; the
        // slice itself is only read.
        Adjustment a = start;
        state.ResumeTiming();
        benchmark::DoNotOptimize(adjust(*s.state, a).final_cost);
    }
}

// ---- projections ------------------------------------------------------------

void errorProjections(benchmark::State& state) {
    Scene s(20, 2000);
    QuietStdout quiet;
    for (auto _ : state) measureSliceError(*s.state->current);
    // Read after the loop, so it counts the points superMedB holds once the measurement has run.
    // The reference takes a fixed 1400 points, set in registerPairs.
    state.counters["projections"] = 20.0 * s.state->current->superMedB.size();
}

void rankingProjections(benchmark::State& state) {
    Scene s(20, 2000);
    for (auto _ : state) rankSlicePoints(*s.state->current, false);
    state.counters["projections"] = 20.0 * 2000;
}

// cv::projectPoints of `count` points into each of the 20 cameras.
void openCVProjections(benchmark::State& state, int count) {
    Scene s(20, 2000);
    const sliceData& slice = *s.state->current;
    std::vector<cv::Point3d> points;
    // count must not exceed the 2000 points of the Scene, since the slice is indexed without a
    // check.
    for (int i = 0; i < count; ++i) {
        const Point3d& p = slice.GlobRes[i];
        points.emplace_back(p.x, p.y, p.z);
    }
    const double f = 0.5 * kHeight / std::tan(kFov * M_PI / 360.0);
    const cv::Matx33d K(f, 0, slice.centerX, 0, f, slice.centerY, 0, 0, 1);
    std::vector<cv::Vec3d> rotations, translations;
    for (const camRecord& c : slice.cid) {
        cv::Matx33d R;
        // The same 3x4 to 3x3 index mapping as in adjustmentStart.
        for (int i = 0; i < 9; ++i) R.val[i] = c.pose.data[(i / 3) * 4 + i % 3];
        cv::Vec3d rvec;
        cv::Rodrigues(R, rvec);
        rotations.push_back(rvec);
        // OpenCV wants the translation of RX + t, so the fourth column of the pose is used and not
        // the camera centre.
        translations.emplace_back(c.pose.at(0, 3), c.pose.at(1, 3), c.pose.at(2, 3));
    }
    std::vector<cv::Point2d> image;
    for (auto _ : state)
        for (size_t k = 0; k < rotations.size(); ++k) {
            // projectPoints takes one pose per call, hence one call per camera. The image vector
            // is reused, and the projected points are only timed, never compared.
            cv::projectPoints(points, rotations[k], translations[k], K, cv::noArray(), image);
            benchmark::DoNotOptimize(image.data());
        }
    state.counters["projections"] = 20.0 * count;
}

// ---- neighbour lists --------------------------------------------------------

// Radius giving about 15 neighbours per point in the leading 70 %.
double neighbourRadius(int points) { return 0.38 * std::cbrt(5000.0 / points); }

void neighboursOurs(benchmark::State& state, int points) {
    Scene s(4, points);
    // Only the leading 70 % of the points are searched: 3500 of 5000, or 14000 of 20000.
    const int count = static_cast<int>(points * 0.7);
    // The radius shrinks with the cube root of the point count, so the expected number of
    // neighbours stays the same in an equal volume: 0.38 at 5000 points, about 0.239 at 20000.
    const double radius = neighbourRadius(points);
    size_t total = 0;
    for (auto _ : state) {
        const auto lists = radiusNeighbours(s.state->current->GlobRes, count, radius);
        // Reset in each iteration so that the counter reports the list entries of one run and not
        // a sum over all runs.
        total = 0;
        for (const auto& l : lists) total += l.size();
        benchmark::DoNotOptimize(total);
    }
    state.counters["pairs"] = static_cast<double>(total);
}

// The same lists from an OpenCV FLANN index over the points (single
// precision): its KD-tree searched without a check limit, or its linear scan.
std::vector<std::vector<int32_t>> flannNeighbours(const std::vector<Point3d>& points, int count,
                                                  double radius, bool linear) {
    cv::Mat features(count, 3, CV_32F);
    for (int i = 0; i < count; ++i) {
        features.at<float>(i, 0) = static_cast<float>(points[i].x);
        features.at<float>(i, 1) = static_cast<float>(points[i].y);
        features.at<float>(i, 2) = static_cast<float>(points[i].z);
    }
    const cv::flann::LinearIndexParams scan;
    const cv::flann::KDTreeIndexParams tree(1);
    // The two parameter types have no common type of their own, so both branches are cast to their
    // base class for the conditional to compile.
    cv::flann::Index index(features, linear ? static_cast<const cv::flann::IndexParams&>(scan)
                                            : static_cast<const cv::flann::IndexParams&>(tree));
    std::vector<std::vector<int32_t>> lists(count);
    // Room for every indexed point, matching the result limit passed to radiusSearch, so no list
    // is cut short. Only the first n entries are valid after a search.
    std::vector<int> found(count);
    std::vector<float> distances(count);
    const cv::flann::SearchParams unlimited(-1);
    for (int i = 0; i < count; ++i) {
        // FLANN's default L2 distance is squared, so the radius is squared too: 0.38 becomes
        // 0.1444.
        const int n = index.radiusSearch(features.row(i), found, distances,
                                         static_cast<float>(radius * radius), count, unlimited);
        std::vector<int32_t>& list = lists[i];
        // The query is itself in the index and would be its own neighbour. It is dropped by index
        // and not by zero distance, so another point at the same position stays in the list.
        for (int j = 0; j < n; ++j)
            if (found[j] != i) list.push_back(found[j]);
        // Ascending index order lets checkFlannLists compare whole lists with a single inequality.
        std::sort(list.begin(), list.end());
    }
    return lists;
}

void neighboursFlann(benchmark::State& state, int points, bool linear) {
    Scene s(4, points);
    const int count = static_cast<int>(points * 0.7);
    const double radius = neighbourRadius(points);
    // Each iteration copies the points and builds the index anew, so the timing covers
    // construction as well as the searches.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            flannNeighbours(s.state->current->GlobRes, count, radius, linear).data());
}

void refinePixelsOnly(benchmark::State& state, int points) {
    Scene s(4, points);
    // The flag goes on the model that cloudResults points at, since refinePixels itself is handed
    // only the slice and the radius.
    s.model->correctionOn = true;
    const float radius = static_cast<float>(neighbourRadius(points));
    QuietStdout quiet;
    for (auto _ : state) refinePixels(*s.state->current, radius);
}

void checkFlannLists() {
    Scene s(4, 5000);
    // The same 70 % of 5000 that the timed benchmarks use, so the check covers the lists they
    // build.
    const int count = 3500;
    const double radius = neighbourRadius(5000);
    const auto ours = radiusNeighbours(s.state->current->GlobRes, count, radius);
    for (bool linear : {false, true}) {
        const auto flann = flannNeighbours(s.state->current->GlobRes, count, radius, linear);
        size_t differing = 0, pairs = 0, theirs = 0;
        for (int i = 0; i < count; ++i) {
            pairs += ours[i].size();
            theirs += flann[i].size();
            // Counts points whose lists differ in any way, so one list missing several neighbours
            // adds one. The pair totals show the size of the gap.
            if (ours[i] != flann[i]) ++differing;
        }
        std::printf(
            "neighbour lists of %d points: %zu pairs; FLANN's %s finds %zu, %zu lists "
            "differ\n",
            count, pairs, linear ? "linear index" : "KD-tree (checks unlimited)", theirs,
            differing);
    }
    std::printf("\n");
}

void registerPairs() {
    using benchmark::RegisterBenchmark;
    for (const auto& size : {std::pair<int, int>{20, 2000}, std::pair<int, int>{40, 5000}}) {
        const std::string name = "iterate_" + std::to_string(size.first) + "x" +
                                 std::to_string(size.second) + "_vs_Ceres";
        RegisterBenchmark((name + kOurs).c_str(), iterateOurs, size.first, size.second)
            ->Unit(benchmark::kMillisecond);
        // A fixed three iterations, because each one is a full solve and the library's automatic
        // repetition would take long.
        RegisterBenchmark((name + kReference).c_str(), iterateCeres, size.first, size.second)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    RegisterBenchmark((std::string("sliceError_projections_vs_cv") + kOurs).c_str(),
                      errorProjections)
        ->Unit(benchmark::kMicrosecond);
    // 1400 is 70 % of the 2000 points in errorProjections. If that Scene changes size, this must
    // follow, or the pair no longer compares equal numbers of projections.
    RegisterBenchmark((std::string("sliceError_projections_vs_cv") + kReference).c_str(),
                      openCVProjections, 1400)
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("ranking_projections_vs_cv") + kOurs).c_str(),
                      rankingProjections)
        ->Unit(benchmark::kMicrosecond);
    RegisterBenchmark((std::string("ranking_projections_vs_cv") + kReference).c_str(),
                      openCVProjections, 2000)
        ->Unit(benchmark::kMicrosecond);
    for (int points : {5000, 20000}) {
        for (bool linear : {false, true}) {
            const std::string name = "neighbours_" + std::to_string(points) +
                                     (linear ? "_vs_FLANNlinear" : "_vs_FLANNtree");
            // Our search is registered once under each FLANN stem, although the work is identical,
            // because a reference is matched to the benchmark sharing its stem.
            RegisterBenchmark((name + kOurs).c_str(), neighboursOurs, points)
                ->Unit(benchmark::kMillisecond);
            RegisterBenchmark((name + kReference).c_str(), neighboursFlann, points, linear)
                ->Unit(benchmark::kMillisecond);
        }
        // It carries neither suffix, so it has no partner in the pair table.
        RegisterBenchmark(("refinePixels_" + std::to_string(points)).c_str(), refinePixelsOnly,
                          points)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    // Initialize removes the flags it knows, so whatever remains is an error and ends the run
    // before the slow accuracy comparisons start. Those print first, whichever benchmarks are
    // selected.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    compareAccuracy(20, 2000);
    compareAccuracy(40, 5000);
    checkFlannLists();
    registerPairs();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU time per call)", "ours", "reference", 38, 3, 3,
         "Units: ms for iterate (one call beside Ceres to convergence) and the neighbour lists,\n"
         "us for the projections (the slice error: 20 cameras x 1400 points of superMedB; the\n"
         "ranking: 20 x 2000; cv::projectPoints the same counts).\n"},
        PairSummaryReporter::cpuTime());
}
