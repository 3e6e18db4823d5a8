// The reconstruction step's records and files, one thread, each beside a
// reference measured in the same run:
// - "pns": save and read of a record of 1 M points and 300 cameras (30
//   groups of 10) beside two memcpy of the same floats (in and out);
// - the PLY point writer on 1 M points beside assimp's ASCII PLY exporter of
//   the same point mesh, and beside a plain snprintf("%g") loop writing the
//   same bytes;
// - writeNvm on 100 k points of 10 measurements each (MB/s in the table).
// Names are "<case>/ours" and "<case>/ref"; the table at the end pairs them
// by real time (files are written into /tmp).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Exporter.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "assimp_scene.h"
#include "default_flags.h"
#include "nvm_writer.h"
#include "pair_summary.h"
#include "ply_point_writers.h"
#include "pointCloudResult.h"
#include "psv.h"
#include "reconData.h"
#include "recon_builder.h"
#include "recon_context.h"
#include "scene_tracks.h"
#include "written_file.h"

namespace {

const char* const kOurs = "/ours";
const char* const kReference = "/ref";
constexpr int kPoints = 1000000;
constexpr int kGroups = 30, kCamerasPerGroup = 10;
constexpr int kNvmPoints = 100000, kMeasurements = 10;

// Standard output dropped while the timers and traces of the code under
// measurement print.
class QuietStdout {
public:
    QuietStdout() : previous(std::cout.rdbuf(&sink)) {}
    ~QuietStdout() { std::cout.rdbuf(previous); }

private:
    struct Sink : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } sink;
    std::streambuf* previous;
};

std::string filePath(const std::string& what) {
    return scratch_file_path("bench_recon_step", what);
}

// Points on a noisy sphere of radius 20 with colours across the range.
const PlyPoints& cloud() {
    static const PlyPoints points = [] {
        PlyPoints p;
        p.points.reserve(kPoints);
        p.colours.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const double a = i * 2.399963229728653, z = 1.0 - 2.0 * (i + 0.5) / kPoints;
            const double r = std::sqrt(1.0 - z * z) * (20.0 + 0.001 * (i % 97));
            p.points.push_back({r * std::cos(a), r * std::sin(a), 20.0 * z});
            p.colours.push_back(
                {(i * 7) % 256 + 0.25, (i * 13) % 256 + 0.5, (i * 29) % 256 + 0.75});
        }
        return p;
    }();
    return points;
}

// The process-wide state of a run with the cloud, camera groups and NVM
// tracks, made once for the whole run.
struct RunState {
    RunState() {
        setReconParams(scene::reconParamsBlock());
        cloudResults = new pointCloudResult(640, 480);
        pointRef = new reconData();
        pointRef->W = 640;
        pointRef->H = 480;
        recon_build::ReconDataBuilder b(640, 480);
        b.images(kGroups * kCamerasPerGroup);
        for (int g = 0; g < kGroups; ++g) {
            std::vector<recon_build::GroupCamera> cameras;
            for (int c = 0; c < kCamerasPerGroup; ++c) {
                const int image = g * kCamerasPerGroup + c;
                cameras.push_back({image, recon_build::cameraLookingAt(image, {image * 0.1, 0, 30},
                                                                       {}, 640, 480, 45.0f)
                                              .pose});
            }
            b.group(cameras);
        }
        for (int t = 0; t < kNvmPoints; ++t) {
            recon_build::Track track;
            track.first = (t * 7) % (kGroups * kCamerasPerGroup - kMeasurements);
            for (int k = 0; k < kMeasurements; ++k)
                track.observations.push_back({100.0f + k * 3.25f + t % 17, 200.0f - k * 1.5f});
            track.point = {std::sin(t * 0.1) * 40.0, std::cos(t * 0.1) * 40.0, (t % 100) * 0.3};
            b.track(track);
        }
        sliceData slice;
        slice.fov = 45.0;
        slice.cid.push_back(recon_build::cameraLookingAt(0, {0, 0, 30}, {}, 640, 480, 45.0f));
        b.current(slice);
        b.fill(*pointRef, *cloudResults);
        cloudResults->bigBpData = cloud().points;
        cloudResults->bigBpDataColor = cloud().colours;
        cloudResults->bigBpDataSlice.assign(kPoints, 0);
    }
};

RunState& runState() {
    static RunState state;
    return state;
}

// ---- pns -------------------------------------------------------------------

void pnsOurs(benchmark::State& state) {
    runState();
    pointCloudResult copy(640, 480);
    QuietStdout quiet;
    for (auto _ : state) {
        psv item;
        item.init(Struct);
        cloudResults->save(item);
        copy.read(item["pns"]);
        benchmark::DoNotOptimize(copy.bigBpData.data());
    }
}

void pnsMemcpy(benchmark::State& state) {
    const size_t floats = static_cast<size_t>(kPoints) * 6 + kGroups * kCamerasPerGroup * 32;
    std::vector<float> from(floats, 1.5f), through(floats), to(floats);
    for (auto _ : state) {
        std::memcpy(through.data(), from.data(), floats * sizeof(float));
        std::memcpy(to.data(), through.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// ---- PLY -------------------------------------------------------------------

void plyOurs(benchmark::State& state) {
    const std::string path = filePath("ours.ply");
    for (auto _ : state)
        if (!writePointPly(cloud(), path)) state.SkipWithError("not written");
    count_and_remove_written_file(state, path);
}

// The cloud as an assimp scene: one mesh of points with a colour each.
const aiScene& assimpCloud() {
    static const std::unique_ptr<aiScene> scene = [] {
        const PlyPoints& c = cloud();
        auto made = one_mesh_scene(aiPrimitiveType_POINT, static_cast<unsigned>(c.points.size()));
        aiMesh& out = *made->mMeshes[0];
        for (unsigned i = 0; i < out.mNumVertices; ++i) {
            const Point3d& p = c.points[i];
            const Point3d& k = c.colours[i];
            out.mVertices[i] = {static_cast<float>(p.x), static_cast<float>(p.y),
                                static_cast<float>(p.z)};
            out.mColors[0][i] = {static_cast<float>(k.x / 255), static_cast<float>(k.y / 255),
                                 static_cast<float>(k.z / 255), 1.0f};
        }
        // The exporter writes the faces it is given: one point each.
        out.mNumFaces = out.mNumVertices;
        out.mFaces = new aiFace[out.mNumFaces];
        for (unsigned i = 0; i < out.mNumFaces; ++i) {
            out.mFaces[i].mNumIndices = 1;
            out.mFaces[i].mIndices = new unsigned[1]{i};
        }
        return made;
    }();
    return *scene;
}

void plyAssimp(benchmark::State& state) {
    const aiScene& scene = assimpCloud();
    const std::string path = filePath("assimp.ply");
    Assimp::Exporter exporter;
    for (auto _ : state)
        if (exporter.Export(&scene, "ply", path) != AI_SUCCESS)
            state.SkipWithError(exporter.GetErrorString());
    count_and_remove_written_file(state, path);
}

// The same bytes as the writer, by snprintf into a buffer and fwrite.
void plySnprintf(benchmark::State& state) {
    const PlyPoints& c = cloud();
    const std::string path = filePath("plain.ply");
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) {
            state.SkipWithError("fopen");
            break;
        }
        std::fprintf(
            out,
            "ply\nformat ascii 1.0\nelement vertex %zu\nproperty float x\nproperty float "
            "y\nproperty float z\nproperty uchar red\nproperty uchar green\nproperty uchar "
            "blue\nend_header\n",
            c.points.size());
        size_t used = 0;
        for (size_t i = 0; i < c.points.size(); ++i) {
            if (used + 200 > buffer.size()) {
                std::fwrite(buffer.data(), 1, used, out);
                used = 0;
            }
            const Point3d& p = c.points[i];
            const Point3d& k = c.colours[i];
            used += static_cast<size_t>(
                std::snprintf(buffer.data() + used, 200, "%g %g %g %d %d %d \n", p.x, p.y, p.z,
                              static_cast<int>(k.x), static_cast<int>(k.y), static_cast<int>(k.z)));
        }
        std::fwrite(buffer.data(), 1, used, out);
        std::fclose(out);
    }
    count_and_remove_written_file(state, path);
}

// ---- NVM -------------------------------------------------------------------

void nvmOurs(benchmark::State& state) {
    runState();
    const std::string path = filePath("ours.nvm");
    for (auto _ : state)
        if (!writeNvm(*pointRef, path)) state.SkipWithError("not written");
    count_and_remove_written_file(state, path);
}

void registerPair(const std::string& name, void (*ours)(benchmark::State&),
                  void (*reference)(benchmark::State&)) {
    for (auto [suffix, function] : {std::pair{kOurs, ours}, std::pair{kReference, reference}}) {
        if (function == nullptr) continue;
        benchmark::RegisterBenchmark((name + suffix).c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerPair("pns_save_read_1M_vs_memcpy", pnsOurs, pnsMemcpy);
    registerPair("ply_1M_vs_assimp", plyOurs, plyAssimp);
    registerPair("ply_1M_vs_snprintf", plyOurs, plySnprintf);
    registerPair("nvm_100k_x10", nvmOurs, nullptr);
    if (!initialize_with_defaults(argc, argv, {})) return 1;
    cloud();
    assimpCloud();
    runState();
    return run_with_pair_summary(
        {kOurs, kReference, "pair (real time per call)", "ours ms", "reference ms", 30, 1, 2,
         "pns: save + read beside two memcpy of the floats; ply: 1 M points; nvm: MB/s in the "
         "table above.\n"},
        [](const benchmark::BenchmarkReporter::Run& run) -> std::optional<double> {
            return run.GetAdjustedRealTime();
        });
}
