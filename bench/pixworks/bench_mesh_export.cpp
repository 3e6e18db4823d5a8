// The mesh writers on a geodesic sphere of about 1 M vertices and 2 M
// triangles, one thread, each beside a reference measured in the same run:
// ASCII PLY and binary STL beside assimp's exporters ("ply" with the same
// colours per vertex, "stlb"), OpenFlight beside one fwrite of a buffer of
// the file's size. One iteration writes one whole file into /tmp. After the
// usual table, a summary gives the median seconds and MB/s of both sides
// and the time ratio (ours / reference).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Exporter.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assimp_scene.h"
#include "binary_stl.h"
#include "default_flags.h"
#include "openflight_writer.h"
#include "pair_summary.h"
#include "ply_file.h"
#include "synthetic_mesh.h"
#include "written_file.h"

namespace {

// A frequency f gives 10 * f * f + 2 vertices and 20 * f * f triangles; with f = 316, f * f is
// 99,856.
constexpr int kFrequency = 316;  // 998 562 vertices, 1 997 120 triangles
constexpr int kRepetitions = 5;
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/reference";

// Built once and shared by all benchmarks, so both sides of a pair write the same geometry.
const TriangleMesh& sphere() {
    static const TriangleMesh mesh = synthetic_mesh::icosphere(kFrequency, 100.0f);
    return mesh;
}

// The OpenFlight writer is fed double points while the mesh holds floats, so a converted copy is
// kept for all repetitions.
const std::vector<Point3d>& sphere_vertices() {
    static const std::vector<Point3d> vertices = as_doubles(sphere().vertices);
    return vertices;
}

const std::vector<Point3d>& sphere_colours() {
    static const std::vector<Point3d> colours = as_doubles(sphere().colours);
    return colours;
}

// Each benchmark passes a name of its own, so removing one file does not touch another's.
std::string file_path(const std::string& what) {
    return scratch_file_path("bench_mesh_export", what);
}

// The sphere as an assimp scene: one mesh, its triangles, the colour of one
// of its triangles at each vertex, one material.
const aiScene& assimp_sphere() {
    static const std::unique_ptr<aiScene> scene = [] {
        const TriangleMesh& mesh = sphere();
        // The loops below write straight into the vertex array and colour set 0, so the scene must
        // come with both already allocated for this number of vertices.
        auto made =
            one_mesh_scene(aiPrimitiveType_TRIANGLE, static_cast<unsigned>(mesh.vertices.size()));
        aiMesh& out = *made->mMeshes[0];
        for (unsigned i = 0; i < out.mNumVertices; ++i) {
            out.mVertices[i] = {mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z};
        }
        out.mNumFaces = static_cast<unsigned>(mesh.triangles.size());
        // The faces and their index arrays must come from new[], because assimp's destructors
        // release them with delete[] when the scene goes.
        out.mFaces = new aiFace[out.mNumFaces];
        for (unsigned t = 0; t < out.mNumFaces; ++t) {
            const TriangleIndex& triangle = mesh.triangles[t];
            out.mFaces[t].mNumIndices = 3;
            out.mFaces[t].mIndices = new unsigned[3]{static_cast<unsigned>(triangle.i0),
                                                     static_cast<unsigned>(triangle.i1),
                                                     static_cast<unsigned>(triangle.i2)};
            const Point3f& c = mesh.colours[t];
            // Colours are held per triangle, but assimp wants them per vertex. Triangles sharing a
            // vertex overwrite each other, so the one with the highest index wins. The scale goes
            // from 0..255 to 0..1: 51 becomes 0.2.
            for (int32_t i : {triangle.i0, triangle.i1, triangle.i2})
                out.mColors[0][i] = {c.x / 255.0f, c.y / 255.0f, c.z / 255.0f, 1.0f};
        }
        return made;
    }();
    return *scene;
}

// Shared by the PLY and STL references. The scene is fetched and the exporter made before the
// loop, so the timed part is the export alone.
void assimp_export(benchmark::State& state, const char* format, const std::string& path) {
    const aiScene& scene = assimp_sphere();
    Assimp::Exporter exporter;
    for (auto _ : state) {
        if (exporter.Export(&scene, format, path) != AI_SUCCESS)
            state.SkipWithError(exporter.GetErrorString());
    }
    count_and_remove_written_file(state, path);
}

// The writer takes the mesh as it is, with one colour per triangle, and needs no scene built for
// it.
void BM_PlyOurs(benchmark::State& state) {
    const TriangleMesh& mesh = sphere();
    const std::string path = file_path("ours.ply");
    for (auto _ : state) writePlyMesh(mesh.vertices, mesh.triangles, mesh.colours, path);
    count_and_remove_written_file(state, path);
}

void BM_PlyAssimp(benchmark::State& state) { assimp_export(state, "ply", file_path("assimp.ply")); }

void BM_StlOurs(benchmark::State& state) {
    const TriangleMesh& mesh = sphere();
    const std::string path = file_path("ours.stl");
    // The writer prints its three lines per file among the table's.
    for (auto _ : state) writeBinarySTL(mesh.vertices, mesh.triangles, mesh.colours, path);
    count_and_remove_written_file(state, path);
}

void BM_StlAssimp(benchmark::State& state) {
    // "stlb" is assimp's id for binary STL; plain "stl" would write the text form and make the
    // comparison uneven.
    assimp_export(state, "stlb", file_path("assimp.stl"));
}

// The size grows by 40 bytes per vertex and 104 per triangle: 4708 + 39,942,480 + 207,700,480 =
// 247,647,668 bytes for this sphere. It has to follow the writer: if the records written there
// change length, the reference would write a different amount.
int64_t openflight_size() {
    return 4708 + 40 * static_cast<int64_t>(sphere().vertices.size()) +
           104 * static_cast<int64_t>(sphere().triangles.size());
}

void BM_OpenFlightOurs(benchmark::State& state) {
    const std::string path = file_path("ours.flt");
    for (auto _ : state)
        writeOpenFlight(sphere_vertices(), sphere().triangles, sphere_colours(), path);
    count_and_remove_written_file(state, path);
}

void BM_OpenFlightFwrite(benchmark::State& state) {
    const std::string path = file_path("plain.flt");
    // Filled before the loop, so the reference times only the open, one large write and the close.
    const std::vector<char> buffer(static_cast<size_t>(openflight_size()), '\x5a');
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
            state.SkipWithError("fwrite");
        // The close stays inside the timed loop because it flushes what stdio still holds.
        if (out != nullptr) std::fclose(out);
    }
    count_and_remove_written_file(state, path);
}

// The usual table, then per pair the median seconds and MB/s of both sides.
class SecondsAndRates : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            // function_name is the name as registered, without the suffixes for iterations and
            // repetitions, so nothing has to be cut. It must contain a slash, which register_pair
            // ensures by adding the side.
            const std::string name = run.run_name.function_name;
            const size_t slash = name.rfind('/');
            Figures& figures = name.substr(slash) == kOurs ? pairs[name.substr(0, slash)].ours
                                                           : pairs[name.substr(0, slash)].reference;
            // The adjusted time is in the unit of the run, here milliseconds, with a multiplier of
            // 1000: 2500 ms becomes 2.5 s.
            figures.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto rate = run.counters.find("bytes_per_second");
            figures.megabytesPerSecond =
                rate != run.counters.end() ? rate->second.value / 1e6 : 0.0;
        }
    }
    // The ratio is taken from the seconds, not from the MB/s, since two writers may produce files
    // of different sizes for the same mesh. Ours at 2 s against 4 s prints 0.50, so below 1 means
    // ours is faster.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %10s %10s %12s %10s %10s\n", "case", "ours s", "ours MB/s",
                    "reference s", "ref MB/s", "time x");
        for (const auto& [name, pair] : pairs) {
            std::printf(
                "%-22s %10.3f %10.0f %12.3f %10.0f %10.2f\n", name.c_str(), pair.ours.seconds,
                pair.ours.megabytesPerSecond, pair.reference.seconds,
                pair.reference.megabytesPerSecond,
                pair.reference.seconds > 0 ? pair.ours.seconds / pair.reference.seconds : 0.0);
        }
        std::printf("(%zu vertices, %zu triangles; references: assimp ply, assimp stlb, fwrite)\n",
                    sphere().vertices.size(), sphere().triangles.size());
        std::fflush(stdout);
    }

private:
    struct Figures {
        double seconds = 0.0, megabytesPerSecond = 0.0;
    };
    struct Pair {
        Figures ours, reference;
    };
    std::map<std::string, Pair> pairs;
};

void register_pair(const char* name, void (*ours)(benchmark::State&),
                   void (*reference)(benchmark::State&)) {
    for (auto [suffix, function] : {std::pair{kOurs, ours}, std::pair{kReference, reference}}) {
        // One iteration is fixed, so each repetition writes one file and the median is taken over
        // five files per side. Without it the library would choose the number of iterations
        // itself.
        benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_pair("ply vs assimp", BM_PlyOurs, BM_PlyAssimp);
    register_pair("stl vs assimp stlb", BM_StlOurs, BM_StlAssimp);
    register_pair("openflight vs fwrite", BM_OpenFlightOurs, BM_OpenFlightFwrite);
    if (!initialize_with_defaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}))
        return 1;
    // Both meshes are built before the first run so that their construction is not timed, and
    // after the flags are read so that a bad flag returns at once. The assimp scene is made from
    // the sphere.
    sphere();
    assimp_sphere();
    SecondsAndRates reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
