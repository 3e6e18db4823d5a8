// Meshing beside references, one thread: runPoissonMeshing on 100k oriented
// points (sphere and open box) at depth 8 beside pcl::Poisson with the same
// parameters (same octree), with CGAL's Poisson reconstruction printed; the
// point hash of 1M points at one scale beside pcl::VoxelGrid at the same
// leaf, and the sixteen levels of the automatic grid search; triLocal of one
// camera on 100k points beside delaunay2D of the same lifted points; the
// load of the gpuworks module into a fresh process beside the load of
// libpcl_surface alone. Names are "<case>/ours" and "<case>/ref"; the tables
// at the end pair them by the median of the repetitions: CPU time (wall time
// of dlopen for the loads), then each benchmark's peak resident set above
// the one it started with.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polyhedron_3.h>
#include <CGAL/compute_average_spacing.h>
#include <CGAL/poisson_surface_reconstruction.h>
#include <benchmark/benchmark.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/point_types.h>
#include <pcl/surface/poisson.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "delaunay.h"
#include "local_triangulation.h"
#include "meshing_scene.h"
#include "pair_summary.h"
#include "point_hash.h"
#include "point_transforms.h"
#include "poisson_meshing.h"

namespace {

const char* const kOurs = "/ours";
const char* const kReference = "/ref";
const int kDepth = 8;
const char* const kPeakRss = "peakRSS_MB";
const char* const kLoadMs = "load_ms";

// Each benchmark's own peak: the kernel's high-water mark of the resident
// set is reset to the resident set when the benchmark starts, and the mark
// reached by its end is given above that start (what earlier benchmarks
// left in use, such as the octree's nodes kept until its next call, is not
// counted).
class PeakRss {
public:
    PeakRss() {
        // Freed heap goes back to the system first, so that reusing it counts.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        start = statusMb("VmRSS:");
    }
    double mb() const { return statusMb("VmHWM:") - start; }

private:
    static double statusMb(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
        return 0.0;
    }
    double start = 0.0;
};

// Keeps the adapter's and PCL's lines off the console while timing.
class QuietStdout {
public:
    QuietStdout() : saved(std::cout.rdbuf(sink.rdbuf())) { std::fflush(stdout); }
    ~QuietStdout() { std::cout.rdbuf(saved); }

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

const meshing_scene::Surface& surface(int which) {
    static const meshing_scene::Surface sphere = meshing_scene::sphere(100000, 0.002, 21);
    static const meshing_scene::Surface box = meshing_scene::openBox(100000, 0.001, 22);
    return which == 0 ? sphere : box;
}

void poissonOurs(benchmark::State& state, int which) {
    const PeakRss peak;
    const meshing_scene::Cloud& c = surface(which).cloud;
    const std::vector<char> buffer = orientedPointBuffer(c.points, c.trueNormals);
    size_t triangles = 0;
    QuietStdout quiet;
    for (auto _ : state) {
        std::vector<Point3f> vertices;
        std::vector<TriangleIndex> tris;
        runPoissonMeshing(vertices, tris, buffer, kDepth);
        triangles = tris.size();
    }
    state.counters["triangles"] = double(triangles);
    state.counters[kPeakRss] = peak.mb();
}

pcl::PointCloud<pcl::PointNormal>::Ptr pclCloud(const meshing_scene::Cloud& c) {
    pcl::PointCloud<pcl::PointNormal>::Ptr cloud(new pcl::PointCloud<pcl::PointNormal>);
    for (size_t i = 0; i < c.points.size(); ++i) {
        pcl::PointNormal p;
        p.x = float(c.points[i].x), p.y = float(c.points[i].y), p.z = float(c.points[i].z);
        p.normal_x = float(c.trueNormals[i].x), p.normal_y = float(c.trueNormals[i].y),
        p.normal_z = float(c.trueNormals[i].z);
        cloud->push_back(p);
    }
    return cloud;
}

void poissonPcl(benchmark::State& state, int which) {
    const PeakRss peak;
    const auto cloud = pclCloud(surface(which).cloud);
    size_t triangles = 0;
    for (auto _ : state) {
        pcl::Poisson<pcl::PointNormal> poisson;
        poisson.setInputCloud(cloud);
        poisson.setDepth(kDepth);
        poisson.setMinDepth(1);
        poisson.setPointWeight(0.0f);
        poisson.setScale(1.25f);
        poisson.setSolverDivide(8);
        poisson.setIsoDivide(8);
        poisson.setSamplesPerNode(1.0f);
        poisson.setConfidence(false);
        poisson.setManifold(false);
        poisson.setOutputPolygons(false);
        poisson.setDegree(2);
        poisson.setThreads(1);
        pcl::PointCloud<pcl::PointNormal> points;
        std::vector<pcl::Vertices> polygons;
        poisson.reconstruct(points, polygons);
        triangles = polygons.size();
    }
    state.counters["triangles"] = double(triangles);
    state.counters[kPeakRss] = peak.mb();
}

void poissonCgal(benchmark::State& state, int which) {
    const PeakRss peak;
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using PointWithNormal = std::pair<Kernel::Point_3, Kernel::Vector_3>;
    const meshing_scene::Cloud& c = surface(which).cloud;
    std::vector<PointWithNormal> points;
    for (size_t i = 0; i < c.points.size(); ++i)
        points.push_back({{c.points[i].x, c.points[i].y, c.points[i].z},
                          {c.trueNormals[i].x, c.trueNormals[i].y, c.trueNormals[i].z}});
    const auto pointMap = CGAL::First_of_pair_property_map<PointWithNormal>();
    const auto normalMap = CGAL::Second_of_pair_property_map<PointWithNormal>();
    const double spacing = CGAL::compute_average_spacing<CGAL::Sequential_tag>(
        points, 6, CGAL::parameters::point_map(pointMap));
    size_t triangles = 0;
    for (auto _ : state) {
        CGAL::Polyhedron_3<Kernel> mesh;
        CGAL::poisson_surface_reconstruction_delaunay(points.begin(), points.end(), pointMap,
                                                      normalMap, mesh, spacing);
        triangles = mesh.size_of_facets();
    }
    state.counters["triangles"] = double(triangles);
    state.counters[kPeakRss] = peak.mb();
}

// 1M points of a noisy unit sphere, coloured.
const meshing_scene::Cloud& millionPoints() {
    static const meshing_scene::Cloud cloud = meshing_scene::sphere(1000000, 0.01, 23).cloud;
    return cloud;
}
const int32_t kHashScale = 66;  // unitFact 4 at W 640

void hashOurs(benchmark::State& state) {
    const meshing_scene::Cloud& c = millionPoints();
    const PeakRss peak;
    size_t merged = 0;
    for (auto _ : state) {
        UnitHash hash;
        buildPointHash(hash, kHashScale, c.points, c.colours);
        std::vector<Point3d> points, colours;
        mergeHashCells(hash, 1, points, colours);
        freePointHash(hash);
        merged = points.size();
    }
    state.counters["cells"] = double(merged);
    state.counters[kPeakRss] = peak.mb();
}

void hashVoxelGrid(benchmark::State& state) {
    const meshing_scene::Cloud& c = millionPoints();
    pcl::PointCloud<pcl::PointXYZRGB>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZRGB>);
    for (size_t i = 0; i < c.points.size(); ++i) {
        pcl::PointXYZRGB p;
        p.x = float(c.points[i].x), p.y = float(c.points[i].y), p.z = float(c.points[i].z);
        p.r = uint8_t(c.colours[i].x), p.g = uint8_t(c.colours[i].y), p.b = uint8_t(c.colours[i].z);
        cloud->push_back(p);
    }
    const PeakRss peak;
    size_t merged = 0;
    for (auto _ : state) {
        pcl::VoxelGrid<pcl::PointXYZRGB> grid;
        grid.setInputCloud(cloud);
        grid.setLeafSize(1.0f / kHashScale, 1.0f / kHashScale, 1.0f / kHashScale);
        pcl::PointCloud<pcl::PointXYZRGB> out;
        grid.filter(out);
        merged = out.size();
    }
    state.counters["cells"] = double(merged);
    state.counters[kPeakRss] = peak.mb();
}

// The automatic search at W 640: levels 2 .. 17, scale trunc(level W / 384).
void hashAutomaticSearch(benchmark::State& state) {
    const meshing_scene::Cloud& c = millionPoints();
    size_t best = 0;
    for (auto _ : state) {
        best = 0;
        for (int level = 2; level <= 17; ++level) {
            UnitHash hash;
            buildPointHash(hash, int32_t(level * (640 * 0.0026041666666666665)), c.points,
                           c.colours);
            std::vector<Point3d> points, colours;
            mergeHashCells(hash, 3, points, colours);
            best = std::max(best, points.size());
        }
    }
    state.counters["bestCells"] = double(best);
}

const meshing_scene::Cloud& triangulationCloud() {
    static const meshing_scene::Cloud cloud = meshing_scene::sphere(100000, 0.002, 24).cloud;
    return cloud;
}
const Matrix<double>& triangulationCamera() {
    static const Matrix<double> pose = meshing_scene::poseLookingAtOrigin({0.4, 1.0, 3.8});
    return pose;
}

void triLocalOurs(benchmark::State& state) {
    size_t triangles = 0;
    QuietStdout quiet;
    for (auto _ : state) {
        std::vector<TriangleIndex> out;
        triLocalCamera(triangulationCamera(), triangulationCloud().points, 0.003f, out);
        triangles = out.size();
    }
    state.counters["triangles"] = double(triangles);
}

void delaunayAlone(benchmark::State& state) {
    std::vector<Point3d> lifted =
        transformPoints(triangulationCamera(), triangulationCloud().points);
    const double d = std::sqrt(0.4 * 0.4 + 1.0 + 3.8 * 3.8);
    for (Point3d& p : lifted) {
        const double u = p.x / p.z * d, v = p.y / p.z * d;
        p = {10 * u, 10 * v, 10 * (u * u + v * v + double(float(0.003f * -p.z)))};
    }
    size_t triangles = 0;
    for (auto _ : state) {
        HullSentinel sentinel;
        std::vector<TriangleIndex> out;
        delaunay2D(sentinel, lifted, out, false);
        triangles = out.size();
    }
    state.counters["triangles"] = double(triangles);
}

// Milliseconds that the probe's dlopen of `module` took in a fresh process;
// a failed probe fails the benchmark.
bool loadInFreshProcess(const char* module, double& ms) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* const argv[] = {const_cast<char*>(MODULE_LOAD_PROBE), const_cast<char*>(module),
                          nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, MODULE_LOAD_PROBE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[64];
    for (ssize_t got; spawned == 0 && (got = read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(got));
    close(out[0]);
    int status = 1;
    if (spawned != 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "%lf", &ms) == 1;
}

// The load of `module` into a fresh process; the counter is the mean
// milliseconds of dlopen per call.
void moduleLoad(benchmark::State& state, const char* module) {
    double total = 0.0;
    for (auto _ : state) {
        double ms = 0.0;
        if (!loadInFreshProcess(module, ms)) {
            state.SkipWithError("the module load probe failed");
            return;
        }
        total += ms;
    }
    state.counters[kLoadMs] = total / double(state.iterations());
}

void registerPairs() {
    using benchmark::RegisterBenchmark;
    const char* names[] = {"poisson_sphere100k_d8_vs_pcl", "poisson_box100k_d8_vs_pcl"};
    for (int which = 0; which < 2; ++which) {
        RegisterBenchmark((std::string(names[which]) + kOurs).c_str(), poissonOurs, which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
        RegisterBenchmark((std::string(names[which]) + kReference).c_str(), poissonPcl, which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
    }
    // CGAL's own parameters (Delaunay refinement, its spacing): printed
    // beside ours, not the same octree.
    const std::string cgal = "poisson_sphere100k_vs_cgal";
    RegisterBenchmark((cgal + kOurs).c_str(), poissonOurs, 0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    RegisterBenchmark((cgal + kReference).c_str(), poissonCgal, 0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    RegisterBenchmark((std::string("hash1M_vs_VoxelGrid") + kOurs).c_str(), hashOurs)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    RegisterBenchmark((std::string("hash1M_vs_VoxelGrid") + kReference).c_str(), hashVoxelGrid)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    RegisterBenchmark("hash1M_automatic_search_16_levels", hashAutomaticSearch)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
    RegisterBenchmark((std::string("triLocal100k_vs_delaunay2D") + kOurs).c_str(), triLocalOurs)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    RegisterBenchmark((std::string("triLocal100k_vs_delaunay2D") + kReference).c_str(),
                      delaunayAlone)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5);
    const std::string load = "load_gpuworks_vs_pcl_surface";
    RegisterBenchmark((load + kOurs).c_str(), moduleLoad, GPUWORKS_MODULE)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5);
    RegisterBenchmark((load + kReference).c_str(), moduleLoad, PCL_SURFACE_MODULE)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5);
}

// The time table, then a second one of the peak resident sets.
class MeshingSummary : public PairSummaryReporter {
public:
    MeshingSummary()
        : PairSummaryReporter(
              {kOurs, kReference, "pair (CPU time per call, ms)", "ours", "reference", 34, 1, 3,
               "References: pcl::Poisson (same octree and parameters), CGAL's Poisson (its own\n"
               "parameters), pcl::VoxelGrid (same leaf), delaunay2D of the same lifted points;\n"
               "the loads: wall time of dlopen in a fresh process, gpuworks beside\n"
               "libpcl_surface alone.\n"},
              timeOrLoad()),
          peaks({kOurs, kReference, "pair (peak RSS above start, MB)", "ours", "reference", 34, 1,
                 3, nullptr},
                PairSummaryReporter::counter(kPeakRss)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        PairSummaryReporter::ReportRuns(runs);
        peaks.collect(runs);
    }
    void Finalize() override {
        PairSummaryReporter::Finalize();
        peaks.printTable();
    }

private:
    static Figure timeOrLoad() {
        return [](const Run& run) -> std::optional<double> {
            if (const std::optional<double> ms = counter(kLoadMs)(run)) return ms;
            return cpuTime()(run);
        };
    }
    PairSummaryReporter peaks;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerPairs();
    MeshingSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
