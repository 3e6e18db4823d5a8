// delaunay2D (both overloads) beside CGAL's Delaunay_triangulation_2 (exact
// predicates, inexact constructions, one range insert), Qhull ("d Qbb Qt")
// and, at the size of a corner frame, cv::Subdiv2D, one thread, on the same
// uniform points; and the double form beside CGAL on a square integer grid
// (equal x, collinear runs, four points on every circle), the points of a
// frame's integer corners at their densest. The summary prints
// microseconds per point; every run reports its triangle count.

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>
#include <libqhull_r/qhull_ra.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "default_flags.h"
#include "delaunay.h"
#include "pair_summary.h"

namespace {

constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/reference";
constexpr double kWidth = 640, kHeight = 480;

// A neutral point that each benchmark converts to its library's own type before its timed loop.
struct Planar {
    double x, y;
};

using Layout = std::vector<Planar> (*)(int n);

// Seeded by n alone, so both sides of a pair get identical points although each builds its own
// set.
std::vector<Planar> uniformPoints(int n) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> x(0.0, kWidth), y(0.0, kHeight);
    std::vector<Planar> pts(n);
    for (Planar& p : pts) p = Planar{x(rng), y(rng)};
    return pts;
}

// The integer points of a square of about n, shuffled.
std::vector<Planar> gridPoints(int n) {
    // Rounding to a whole side changes the count: 2560 gives 51 x 51 = 2601 points and 100000
    // gives 316 x 316 = 99856. Callers that need the real count must take it from the result's
    // size.
    const int side = int(std::lround(std::sqrt(double(n))));
    std::vector<Planar> pts;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) pts.push_back(Planar{double(i), double(j)});
    // Removes the row order, so insertion does not profit from neighbours arriving one after
    // another.
    std::shuffle(pts.begin(), pts.end(), std::mt19937(n));
    return pts;
}

// microsecondsPerPoint looks the "points" counter up by this name; without it a run has no value
// in the summary.
void report(benchmark::State& state, size_t points, size_t triangles) {
    state.counters["points"] = double(points);
    state.counters["triangles"] = double(triangles);
}

void BM_oursFloat(benchmark::State& state, Layout layout, int n) {
    std::vector<Point3f> pts;
    for (const Planar& q : layout(n)) {
        // The coordinates are rounded to float first and the lift x*x + y*y is taken from the
        // rounded values, so the third coordinate belongs to the point actually triangulated.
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

void BM_oursDouble(benchmark::State& state, Layout layout, int n) {
    std::vector<Point3d> pts;
    // On the grid the lift is exact: the largest value is 315*315 + 315*315 = 198450, a whole
    // number a double holds without rounding.
    for (const Planar& q : layout(n)) pts.push_back(Point3d{q.x, q.y, q.x * q.x + q.y * q.y});
    std::vector<TriangleIndex> out;
    for (auto _ : state) {
        HullSentinel s;
        delaunay2D(s, pts, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, pts.size(), out.size());
}

void BM_cgal(benchmark::State& state, Layout layout, int n) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    std::vector<Kernel::Point_2> pts;
    for (const Planar& q : layout(n)) pts.emplace_back(q.x, q.y);
    size_t triangles = 0;
    for (auto _ : state) {
        // Built and destroyed within the iteration, so the time includes freeing the
        // triangulation.
        CGAL::Delaunay_triangulation_2<Kernel> dt;
        dt.insert(pts.begin(), pts.end());
        // CGAL counts finite faces here, leaving out those joined to its infinite vertex.
        triangles = dt.number_of_faces();
        benchmark::DoNotOptimize(triangles);
    }
    report(state, pts.size(), triangles);
}

void BM_qhull(benchmark::State& state, Layout layout, int n) {
    std::vector<coordT> coords;
    for (const Planar& q : layout(n)) {
        coords.push_back(q.x);
        coords.push_back(q.y);
    }
    // A writable array, because qh_new_qhull takes a non-const char pointer.
    char command[] = "qhull d Qbb Qt";
    size_t triangles = 0;
    for (auto _ : state) {
        qhT context;
        qhT* qh = &context;
        // The reentrant Qhull needs a zeroed context before its first call.
        qh_zero(qh, stderr);
        // The count passed is n, so the layout must return exactly n points: uniformPoints does,
        // gridPoints need not. False tells Qhull that it does not own the coordinates, which stay
        // with the vector.
        if (qh_new_qhull(qh, 2, n, coords.data(), False, command, nullptr, stderr) != 0) {
            state.SkipWithError("qhull failed");
            break;
        }
        triangles = 0;
        facetT* facet;
        // The macro walks the list through the local names qh and facet, so neither can be
        // renamed. Upper facets belong to the furthest-site diagram and are not Delaunay
        // triangles.
        FORALLfacets {
            if (!facet->upperdelaunay) ++triangles;
        }
        int curlong = 0, totlong = 0;
        // Long memory blocks are released first, then the short ones together with the memory
        // manager; the order matters.
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &curlong, &totlong);
    }
    report(state, size_t(n), triangles);
}

void BM_subdiv2d(benchmark::State& state, Layout layout, int n) {
    std::vector<cv::Point2f> pts;
    for (const Planar& q : layout(n)) pts.emplace_back(float(q.x), float(q.y));
    std::vector<cv::Vec6f> triangles;
    for (auto _ : state) {
        // The extra unit keeps a coordinate that rounds up to 640 or 480 as a float inside the
        // rectangle; Subdiv2D raises an error for a point outside it.
        cv::Subdiv2D subdiv(cv::Rect(0, 0, int(kWidth) + 1, int(kHeight) + 1));
        subdiv.insert(pts);
        subdiv.getTriangleList(triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    report(state, pts.size(), triangles.size());
}

using Bench = void (*)(benchmark::State&, Layout, int);

// Both sides receive the same layout and n, and hence the same points. A reference used in several
// pairs is registered and timed anew under each name.
void pair(const std::string& name, Bench ours, Bench reference, Layout layout, int n) {
    for (auto [suffix, fn] : {std::pair<const char*, Bench>{kOurs, ours}, {kReference, reference}})
        benchmark::RegisterBenchmark((name + suffix).c_str(), fn, layout, n)
            ->Unit(benchmark::kMicrosecond);
}

void registerPairs() {
    for (int n : {2560, 100000}) {
        const std::string size = std::to_string(n) + " ";
        pair(size + "Point3f vs CGAL", BM_oursFloat, BM_cgal, uniformPoints, n);
        pair(size + "Point3d vs CGAL", BM_oursDouble, BM_cgal, uniformPoints, n);
        pair(size + "Point3f vs Qhull", BM_oursFloat, BM_qhull, uniformPoints, n);
        pair(size + "Point3d vs Qhull", BM_oursDouble, BM_qhull, uniformPoints, n);
        if (n <= 2560) {
            pair(size + "Point3f vs Subdiv2D", BM_oursFloat, BM_subdiv2d, uniformPoints, n);
            pair(size + "Point3d vs Subdiv2D", BM_oursDouble, BM_subdiv2d, uniformPoints, n);
        }
        pair(size + "grid Point3d vs CGAL", BM_oursDouble, BM_cgal, gridPoints, n);
    }
}

std::optional<double> microsecondsPerPoint(const benchmark::BenchmarkReporter::Run& run) {
    const auto points = run.counters.find("points");
    if (points == run.counters.end() || points->second.value <= 0) return std::nullopt;
    // The adjusted time is in the unit set in pair, microseconds, so 50000 for 100000 points gives
    // 0.5. Another unit there would change the meaning of the table.
    return run.GetAdjustedCPUTime() / points->second.value;
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of five repetitions unless the command line asks otherwise, the
    // repetitions of ours and the references taken in random turn, so that a
    // change of the machine's load mid-run falls on both sides of a pair.
    if (!initialize_with_defaults(argc, argv,
                                  {"--benchmark_repetitions=5",
                                   "--benchmark_report_aggregates_only=true",
                                   "--benchmark_enable_random_interleaving=true"}))
        return 1;
    registerPairs();
    PairSummaryReporter reporter(
        {kOurs, kReference, "pair (CPU us per point)", "ours", "reference", 28, 3, 2, nullptr},
        microsecondsPerPoint);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
