// The bundle adjustment beside a plain Ceres problem, one thread: the
// driver (bundleAdjustWithCeres: the records, the Ceres solve, the
// statistics and the write-back) on 15 cameras x 2000 points at 0.5 px
// from a start 1 degree, 2 % of the centre and 5 % of the focal length off,
// beside the same residuals and solver set up directly in Ceres (angle-axis,
// translation and focal length per camera, Levenberg-Marquardt, dense
// Schur, points eliminated first). Each prints its final mean squared error;
// the table pairs the times.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "bundle_adjust.h"
#include "bundle_scene.h"
#include "ceres_bundle_solver.h"
#include "pair_summary.h"
#include "pointCloudResult.h"
#include "quiet_stdout.h"
#include "reconData.h"
#include "recon_context.h"

namespace {

// Appended to one common name in main and given to the summary, which matches the two runs by
// these endings.
const char* const kOurs = "/ours";
const char* const kReference = "/ref";
constexpr int kWidth = 640, kHeight = 480;

// The process-wide records of one reconstruction with the orbit slice,
// perturbed; the start is kept to restart from.
struct Scene {
    // The scene owns both objects, while cloudResults and pointRef merely point at them. As those
    // pointers are global, two scenes must not be alive at once.
    std::unique_ptr<pointCloudResult> model;
    std::unique_ptr<reconData> state;
    scene::SliceTruth truth;
    sliceData start;

    Scene(int cameras, int points) {
        psv params = scene::reconParamsBlock();
        params["recon"]["initSeg"]["enableBtest"].rInt() = 1;
        // The parameters are installed before the model and the state are constructed, so both are
        // built with them already in place.
        setReconParams(params);
        model = std::make_unique<pointCloudResult>(kWidth, kHeight);
        cloudResults = model.get();
        state = std::make_unique<reconData>();
        pointRef = state.get();
        state->W = kWidth;
        state->H = kHeight;
        state->inlierShare = 1.0f;
        scene::TrackOptions noise;
        noise.pixelNoise = 0.5;
        truth = bundle_scene::orbitSlice(*state, cameras, points, noise);
        scene::placeSlice(*state, *model, truth);
        bundle_scene::perturbStart(*state->current, 1.0, 0.02, 0.05, 11);
        // Copied after the perturbation, so it holds the disturbed cameras. adjustOurs restores it
        // before each solve and plainCeres takes it as input.
        start = *state->current;
    }
    ~Scene() {
        // The globals are cleared before the members are destroyed, so they never point at freed
        // objects.
        pointRef = nullptr;
        cloudResults = nullptr;
        setReconParams(psv());
    }
};

// The reference: the problem of the same slice written directly in Ceres.
struct Residual {
    double x, y;
    template <class T>
    bool operator()(const T* camera, const T* point, T* residual) const {
        // The camera block holds the angle-axis rotation in 0 to 2, the translation in 3 to 5 and
        // the focal length in 6. The rotated z is negated here and plainCeres passes the z
        // translation negated, so q[2] becomes -(Rp + t).z, a positive depth for points on the
        // camera's negative z side.
        T q[3];
        ceres::AngleAxisRotatePoint(camera, point, q);
        q[2] = -q[2];
        q[0] += camera[3];
        q[1] += camera[4];
        q[2] += camera[5];
        residual[0] = camera[6] * q[0] / q[2] - x;
        residual[1] = camera[6] * q[1] / q[2] - y;
        return true;
    }
};

double plainCeres(const reconData& r, const sliceData& slice) {
    std::vector<double> cameras;
    for (const camRecord& c : slice.cid) {
        double R[9], aa[3];
        // Picks the rotation out of a 4 x 4 matrix stored by rows: i = 5 is row 1, column 2, at
        // index 1 * 4 + 2 = 6.
        for (int i = 0; i < 9; ++i) R[i] = c.pose.data[(i / 3) * 4 + i % 3];
        ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const double*>(R)),
                                         aa);
        // slice.fov is in degrees, and pi / 360 converts it to half the angle in radians. A height
        // of 480 and a field of 60 degrees give 240 / tan(30 degrees), about 415.7 pixels.
        const double f = 0.5 * c.height / std::tan(slice.fov * M_PI / 360.0);
        cameras.insert(cameras.end(), {aa[0], aa[1], aa[2], c.pose.at(0, 3), c.pose.at(1, 3),
                                       -c.pose.at(2, 3), f});
    }
    // Both vectors must be complete before the residuals are added, because Ceres keeps pointers
    // into them and growth would move the data. The solver updates these copies in place and
    // leaves the slice as it was.
    std::vector<double> points;
    for (const Point3d& p : slice.GlobRes) points.insert(points.end(), {p.x, p.y, p.z});
    ceres::Problem problem;
    auto* ordering = new ceres::ParameterBlockOrdering;
    size_t projections = 0;
    for (size_t i = 0; i < slice.GlobRes.size(); ++i)
        for (size_t k = 0; k < slice.cid.size(); ++k) {
            const trackPoint* o = r.observation(slice.hashindices[i], slice.cid[k].imageIndex);
            if (o == nullptr || !isSeen(*o)) continue;
            // The problem takes ownership of the cost function, which in turn owns its Residual.
            // The null loss means plain squared errors.
            problem.AddResidualBlock(
                new ceres::AutoDiffCostFunction<Residual, 2, 7, 3>(
                    new Residual{o->x - slice.cid[k].cx, o->y - slice.cid[k].cy}),
                nullptr, &cameras[7 * k], &points[3 * i]);
            // Group 0 is eliminated first, which leaves a dense system in the cameras alone: 15 *
            // 7 = 105 unknowns. Adding the same block to its group again changes nothing.
            ordering->AddElementToGroup(&points[3 * i], 0);
            ordering->AddElementToGroup(&cameras[7 * k], 1);
            ++projections;
        }
    ceres::Solver::Options options;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    // Hands the ordering made with new above over to the options, which free it.
    options.linear_solver_ordering.reset(ordering);
    options.num_threads = 1;
    options.max_num_iterations = 100;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    // Ceres reports half the sum of squares, hence the factor 2. A cost of 3750 over 30,000
    // projections gives 0.25 square pixels.
    return 2.0 * summary.final_cost / static_cast<double>(projections);
}

void adjustOurs(benchmark::State& state) {
    Scene s(15, 2000);
    float mse = 0.0f;
    // Passes the arguments and the result through unchanged and only notes the error on the way,
    // since the driver is the one calling the solver.
    const BundleSolver solver = [&](std::vector<BundleCamera>& c, std::vector<BundlePoint>& p,
                                    const BundleProjections& m, const BundleSettings& settings) {
        const BundleResult result = solveBundleWithCeres(c, p, m, settings);
        mse = result.meanSquaredError;
        return result;
    };
    QuietStdout quiet;
    for (auto _ : state) {
        // The driver writes its result back into the current slice, so the start is restored
        // before each solve, with the copy kept out of the timing.
        state.PauseTiming();
        *s.state->current = s.start;
        state.ResumeTiming();
        bundleAdjustSlice(*s.state, solver);
    }
    state.counters["mse"] = mse;
}

void adjustReference(benchmark::State& state) {
    Scene s(15, 2000);
    double mse = 0.0;
    // No reset is needed, as plainCeres works on its own copies. Building the problem is timed
    // along with the solve.
    for (auto _ : state) mse = plainCeres(*s.state, s.start);
    state.counters["mse"] = mse;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string name = "bundleAdjust_15x2000_vs_Ceres";
    benchmark::RegisterBenchmark((name + kOurs).c_str(), adjustOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + kReference).c_str(), adjustReference)
        ->Unit(benchmark::kMillisecond);
    // The pair is compared by CPU time, which suits two solves that run on one thread.
    return run_with_pair_summary(
        {kOurs, kReference, "pair (CPU time per call)", "ours", "plain Ceres", 34, 2, 3,
         "Units: ms per adjustment from the same start; each run prints "
         "its final MSE (px^2) as the counter \"mse\".\n"},
        PairSummaryReporter::cpuTime());
}
