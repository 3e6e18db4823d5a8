// delaunay2D (both overloads) beside CGAL's Delaunay_triangulation_2 (exact
// predicates, inexact constructions, one range insert), Qhull ("d Qbb Qt")
// and, at the size of a corner frame, cv::Subdiv2D, one thread, on the same
// uniform points. The summary prints microseconds per point; every run
// reports its triangle count.

#include <benchmark/benchmark.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <libqhull_r/qhull_ra.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "delaunay.h"
#include "default_flags.h"
#include "pair_summary.h"

namespace {

constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/reference";
constexpr double kWidth = 640, kHeight = 480;

struct Planar {
    double x, y;
};

std::vector<Planar> uniformPoints(int n) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> x(0.0, kWidth), y(0.0, kHeight);
    std::vector<Planar> pts(n);
    for (Planar& p : pts) p = Planar{x(rng), y(rng)};
    return pts;
}

void report(benchmark::State& state, size_t points, size_t triangles) {
    state.counters["points"] = double(points);
    state.counters["triangles"] = double(triangles);
}

void BM_oursFloat(benchmark::State& state, int n) {
    std::vector<Point3f> pts;
    for (const Planar& q : uniformPoints(n)) {
        const float x = float(q.x), y = float(q.y);
        pts.push_back(Point3f{x, y, x * x + y * y});
    }
    std::vector<TriangleIndex> out;
    for (auto _ : state) {
        HullSentinel s;
        delaunay2D(s, pts, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, pts.size(), out.size());
}

void BM_oursDouble(benchmark::State& state, int n) {
    std::vector<Point3d> pts;
    for (const Planar& q : uniformPoints(n)) pts.push_back(Point3d{q.x, q.y, q.x * q.x + q.y * q.y});
    std::vector<TriangleIndex> out;
    for (auto _ : state) {
        HullSentinel s;
        delaunay2D(s, pts, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, pts.size(), out.size());
}

void BM_cgal(benchmark::State& state, int n) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    std::vector<Kernel::Point_2> pts;
    for (const Planar& q : uniformPoints(n)) pts.emplace_back(q.x, q.y);
    size_t triangles = 0;
    for (auto _ : state) {
        CGAL::Delaunay_triangulation_2<Kernel> dt;
        dt.insert(pts.begin(), pts.end());
        triangles = dt.number_of_faces();
        benchmark::DoNotOptimize(triangles);
    }
    report(state, pts.size(), triangles);
}

void BM_qhull(benchmark::State& state, int n) {
    std::vector<coordT> coords;
    for (const Planar& q : uniformPoints(n)) {
        coords.push_back(q.x);
        coords.push_back(q.y);
    }
    char command[] = "qhull d Qbb Qt";
    size_t triangles = 0;
    for (auto _ : state) {
        qhT context;
        qhT* qh = &context;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 2, n, coords.data(), False, command, nullptr, stderr) != 0) {
            state.SkipWithError("qhull failed");
            break;
        }
        triangles = 0;
        facetT* facet;
        FORALLfacets {
            if (!facet->upperdelaunay) ++triangles;
        }
        int curlong = 0, totlong = 0;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &curlong, &totlong);
    }
    report(state, size_t(n), triangles);
}

void BM_subdiv2d(benchmark::State& state, int n) {
    std::vector<cv::Point2f> pts;
    for (const Planar& q : uniformPoints(n)) pts.emplace_back(float(q.x), float(q.y));
    std::vector<cv::Vec6f> triangles;
    for (auto _ : state) {
        cv::Subdiv2D subdiv(cv::Rect(0, 0, int(kWidth) + 1, int(kHeight) + 1));
        subdiv.insert(pts);
        subdiv.getTriangleList(triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    report(state, pts.size(), triangles.size());
}

using Bench = void (*)(benchmark::State&, int);

void pair(const std::string& name, Bench ours, Bench reference, int n) {
    for (auto [suffix, fn] : {std::pair<const char*, Bench>{kOurs, ours}, {kReference, reference}})
        benchmark::RegisterBenchmark((name + suffix).c_str(), fn, n)->Unit(benchmark::kMicrosecond);
}

void registerPairs() {
    for (int n : {2560, 100000}) {
        const std::string size = std::to_string(n) + " ";
        pair(size + "Point3f vs CGAL", BM_oursFloat, BM_cgal, n);
        pair(size + "Point3d vs CGAL", BM_oursDouble, BM_cgal, n);
        pair(size + "Point3f vs Qhull", BM_oursFloat, BM_qhull, n);
        pair(size + "Point3d vs Qhull", BM_oursDouble, BM_qhull, n);
        if (n <= 2560) {
            pair(size + "Point3f vs Subdiv2D", BM_oursFloat, BM_subdiv2d, n);
            pair(size + "Point3d vs Subdiv2D", BM_oursDouble, BM_subdiv2d, n);
        }
    }
}

std::optional<double> microsecondsPerPoint(const benchmark::BenchmarkReporter::Run& run) {
    const auto points = run.counters.find("points");
    if (points == run.counters.end() || points->second.value <= 0) return std::nullopt;
    return run.GetAdjustedCPUTime() / points->second.value;
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of five repetitions unless the command line asks otherwise.
    if (!initialize_with_defaults(
            argc, argv, {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"}))
        return 1;
    registerPairs();
    PairSummaryReporter reporter({kOurs, kReference, "pair (CPU us per point)", "ours", "reference",
                                  28, 3, 2, nullptr},
                                 microsecondsPerPoint);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
