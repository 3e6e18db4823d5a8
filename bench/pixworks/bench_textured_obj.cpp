// The textured OBJ writers on a height field of 200 k triangles, one
// thread: seconds per phase of the atlas (grouping, boxes, packing,
// painting, growing, files) under gobj's and cply's rules, and the whole
// writers, with the fill ratio and the packing attempts as counters.
// Beside them in the same run: the skyline packer against stb_rect_pack's
// skyline packer on the same requests (time, and the area placed before the
// first request that finds no place); the four growing passes against four
// rounds of cv::boxFilter 3 x 3 on the image and on its mask and a division,
// on the same 2048 x 2048 atlas; the JPEG encode at quality 100 as the floor
// of the file phase. A summary after the table gives the ratios the targets
// speak of.
#include <benchmark/benchmark.h>
#include <stb/stb_rect_pack.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "atlas_layout.h"
#include "atlas_raster.h"
#include "default_flags.h"
#include "jpeg_file.h"
#include "pair_summary.h"
#include "skyline_atlas.h"
#include "synthetic_mesh.h"
#include "textured_mesh.h"
#include "textured_obj.h"
#include "textured_obj_files.h"

namespace {

// Each benchmark runs this many times, and the aggregates over those repetitions are what the
// closing summary reads.
constexpr int kRepetitions = 5;

// The mesh is built on the first call and then shared by reference. The cached layouts in phases()
// are computed from it, so it has to stay unchanged for the whole run.
const TriangleMesh& field() {
    static const TriangleMesh mesh = synthetic_mesh::height_field(500, 200);  // 200 000 triangles
    return mesh;
}

// The process id in the directory name keeps two simultaneous runs from writing over each other's
// files. An empty `what` gives the directory itself, which BM_WholeWriter enters and main removes
// at the end.
std::string scratch(const std::string& what) {
    static const std::string directory = [] {
        const std::string d = "/tmp/bench_textured_obj_" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return directory + "/" + what;
}

// The layout after each phase, made once per rules.
struct Phases {
    // Each member is a copy of the one before it with one more phase applied, so a benchmark can
    // start from exactly the state its phase expects.
    AtlasLayout classified, grouped, measured, packed, painted;
};

// Both layouts live in a static map. Inserting into a std::map does not move existing elements, so
// a reference returned for one set of rules stays valid when the other set is made.
const Phases& phases(bool gobj) {
    static std::map<bool, Phases> made;
    auto found = made.find(gobj);
    if (found != made.end()) return found->second;
    const TriangleMesh& mesh = field();
    // The rules first matter in packPatches; classifying, grouping and measuring do not take them.
    // The grouping and boxes rows of gobj and cply therefore time the same work on the same mesh.
    const AtlasRules rules = gobj ? gobj_atlas_rules() : cply_atlas_rules(2048);
    Phases p;
    classifyTriangles(p.classified, mesh.vertices, mesh.triangles);
    // The phases change the layout in place, so the state is copied before the next one runs.
    // Without the copy, the earlier snapshot would already hold the later phase's results.
    p.grouped = p.classified;
    groupClassified(p.grouped, mesh.triangles, mesh.vertices.size());
    p.measured = p.grouped;
    measurePatches(p.measured, mesh.vertices, mesh.triangles);
    p.packed = p.measured;
    packPatches(p.packed, rules);
    p.painted = p.packed;
    paintPatches(p.painted, mesh.vertices, mesh.triangles, mesh.colours);
    return made.emplace(gobj, std::move(p)).first->second;
}

// This has to make the same choice as phases(), because BM_Packing times a packing under these
// rules but takes its counters from the cached one.
AtlasRules rules_of(bool gobj) { return gobj ? gobj_atlas_rules() : cply_atlas_rules(2048); }

// Runs `phase` on a copy of `before` each iteration; the copy is not timed.
template <class Phase>
void time_phase(benchmark::State& state, const AtlasLayout& before, Phase phase) {
    // A phase alters its layout, so every iteration needs a new copy. Reusing one would make the
    // second iteration work on a layout that has already been through the phase.
    for (auto _ : state) {
        state.PauseTiming();
        AtlasLayout layout = before;
        state.ResumeTiming();
        phase(layout);
        benchmark::DoNotOptimize(layout.groups.data());
    }
}

// Classification is the first phase, so the timing starts from an empty layout. `gobj` merely
// selects the cached layout from which the group count is read after the loop.
void BM_Grouping(benchmark::State& state, bool gobj) {
    const TriangleMesh& mesh = field();
    time_phase(state, AtlasLayout(), [&](AtlasLayout& l) {
        classifyTriangles(l, mesh.vertices, mesh.triangles);
        groupClassified(l, mesh.triangles, mesh.vertices.size());
    });
    state.counters["groups"] = static_cast<double>(phases(gobj).grouped.groups.size());
}

void BM_Boxes(benchmark::State& state, bool gobj) {
    const TriangleMesh& mesh = field();
    time_phase(state, phases(gobj).grouped,
               [&](AtlasLayout& l) { measurePatches(l, mesh.vertices, mesh.triangles); });
}

// Returns the share of the atlas interior taken by the patches' boxes. It needs a packed layout,
// because the scale and the side are read from it.
double fill_ratio(const AtlasLayout& layout) {
    double placed = 0;
    for (size_t g = 0; g < layout.groups.size(); ++g) {
        const float scale = layout.scale;
        // Each scaled side is cut to a whole number and widened by 4 texels: a box of 10.7 x 5.2
        // after scaling counts as 14 x 9 = 126. Turning the first factor into a double makes the
        // product and the sum floating point, so a large atlas cannot overflow an int.
        placed +=
            static_cast<double>(
                static_cast<int>((layout.maxCorner[g].x - layout.minCorner[g].x) * scale) + 4) *
            (static_cast<int>((layout.maxCorner[g].y - layout.minCorner[g].y) * scale) + 4);
    }
    // A border of one texel on each side is left out, so a side of 2048 gives 2046 x 2046 = 4 186
    // 116 texels.
    const double inside = static_cast<double>(layout.side - 2) * (layout.side - 2);
    return placed / inside;
}

void BM_Packing(benchmark::State& state, bool gobj) {
    time_phase(state, phases(gobj).measured,
               [&](AtlasLayout& l) { packPatches(l, rules_of(gobj)); });
    // Both counters describe the single packing kept in phases(), so they do not grow with the
    // number of timed iterations.
    state.counters["attempts"] = static_cast<double>(phases(gobj).packed.figures.attempts.size());
    state.counters["fill"] = fill_ratio(phases(gobj).packed);
}

void BM_Painting(benchmark::State& state, bool gobj) {
    const TriangleMesh& mesh = field();
    time_phase(state, phases(gobj).packed, [&](AtlasLayout& l) {
        paintPatches(l, mesh.vertices, mesh.triangles, mesh.colours);
    });
}

// Growing overwrites the image it reads, so it starts from a fresh painted copy each time. The
// last argument is the number of passes.
void BM_Growing(benchmark::State& state, bool gobj) {
    time_phase(state, phases(gobj).painted,
               [&](AtlasLayout& l) { growPainted(l.image.data(), l.side, 4); });
}

// The layout is passed as const, so no copy per iteration is needed. It is the painted state,
// before growPainted, and each iteration writes to the same file names again.
void BM_Files(benchmark::State& state, bool gobj) {
    const TriangleMesh& mesh = field();
    const std::string name = scratch(gobj ? "files_gobj.obj" : "files_cply.obj");
    const AtlasLayout& layout = phases(gobj).painted;
    for (auto _ : state) {
        writeTexturedObjFiles(layout, mesh.vertices, mesh.triangles,
                              {name + ".jpg", name + ".mtl", name, "x.mtl", "x.jpg"});
    }
}

// The whole writers, their lines sent to a file.
void BM_WholeWriter(benchmark::State& state, bool gobj) {
    const TriangleMesh& mesh = field();
    const std::string here = std::filesystem::current_path().string();
    // writeTexturedMesh is given no output path, so the working directory is moved to the scratch
    // directory to catch files it creates under relative names. The old directory is put back at
    // the end.
    std::filesystem::current_path(scratch(""));
    // Text still buffered in stdout must leave before descriptor 1 is redirected, or it would end
    // up in lines.txt instead of on the console.
    std::fflush(stdout);
    // Keeps a second descriptor for the console, since dup2 below replaces descriptor 1. If
    // lines.txt cannot be opened, the redirection is skipped and the writers print to the console.
    const int console = dup(1);
    FILE* lines = std::fopen(scratch("lines.txt").c_str(), "w");
    if (lines != nullptr) dup2(fileno(lines), 1);
    for (auto _ : state) {
        if (gobj) {
            writeTexturedMesh(mesh.triangles, mesh.vertices, mesh.colours);
        } else {
            writeTexturedObj(mesh.vertices, mesh.triangles, mesh.colours, scratch("whole.obj"),
                             2048);
        }
    }
    // Both the C++ and the C stream are emptied while descriptor 1 still points to the file.
    // Flushed later, the writers' last lines would appear in the middle of the benchmark table.
    std::cout.flush();
    std::fflush(stdout);
    dup2(console, 1);
    // The benchmark function is entered many times, so the saved descriptor is closed to avoid
    // leaking one per call.
    close(console);
    if (lines != nullptr) std::fclose(lines);
    std::filesystem::current_path(here);
}

// Seeded requests of 4 to 68 texels a side, the largest diagonal first as
// the writers ask, more than a 2048 x 2048 atlas holds.
const std::vector<std::pair<int, int>>& requests() {
    static const std::vector<std::pair<int, int>> made = [] {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> side(0, 64);
        // The mean side is 36, so 6000 requests ask for about 6000 x 36 x 36 = 7.8 million texels,
        // while the atlas has about 4.2 million. Both packers therefore reach a request they must
        // refuse.
        std::vector<std::pair<int, int>> r(6000);
        for (auto& q : r) q = {4 + side(random), 4 + side(random)};
        // Comparing squared diagonals gives the same order as comparing the diagonals, without a
        // square root: 60 x 10 (3700) comes before 40 x 45 (3625).
        std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
            return a.first * a.first + a.second * a.second >
                   b.first * b.first + b.second * b.second;
        });
        return r;
    }();
    return made;
}

void BM_PackerOurs(benchmark::State& state) {
    int64_t area = 0;
    for (auto _ : state) {
        // Every iteration fills a new atlas from empty. A region of width 0 means that no place
        // was found, and the loop stops there even if a smaller request would still fit.
        SkylineAtlas atlas(2048, 2048);
        for (const auto& q : requests()) {
            if (atlas.getRegion(q.first, q.second).width == 0) break;
        }
        area = atlas.placedArea();
    }
    state.counters["area"] = static_cast<double>(area);
}

void BM_PackerStb(benchmark::State& state) {
    // The same room: the 2046 x 2046 inside the border.
    std::vector<stbrp_node> nodes(2046);
    int64_t area = 0;
    for (auto _ : state) {
        stbrp_context context;
        // Initialising again empties the packer, so the node array can be reused between
        // iterations. With as many nodes as the target is wide, stb_rect_pack does not need to
        // round the widths up.
        stbrp_init_target(&context, 2046, 2046, nodes.data(), static_cast<int>(nodes.size()));
        // Reset per iteration, so the counter gives the area of one filling and not the sum over
        // all iterations.
        area = 0;
        for (const auto& q : requests()) {
            stbrp_rect rect{};
            rect.w = q.first;
            rect.h = q.second;
            // Rectangles are handed over one at a time, so stb_rect_pack cannot reorder them and
            // both packers see the same sequence. A result of 0 says this rectangle was not
            // placed, which ends the filling as in BM_PackerOurs.
            if (!stbrp_pack_rects(&context, &rect, 1)) break;
            area += static_cast<int64_t>(q.first) * q.second;
        }
    }
    state.counters["area"] = static_cast<double>(area);
}

// The same work as the growing phase under gobj's rules, registered under its own name so that the
// summary can set it against grow/opencv.
void BM_GrowOurs(benchmark::State& state) {
    time_phase(state, phases(true).painted,
               [](AtlasLayout& l) { growPainted(l.image.data(), l.side, 4); });
}

// Four rounds: the 3 x 3 sums of the image and of its mask, and for every
// empty pixel with a painted neighbour the sum divided by the count.
void BM_GrowOpenCv(benchmark::State& state) {
    const AtlasLayout& painted = phases(true).painted;
    // This Mat is a view of the cached image, without a copy and with rows packed tightly. The
    // constructor wants a non-const pointer, hence the cast; the loop writes to clones, so the
    // cache keeps its pixels.
    const cv::Mat source(painted.side, painted.side, CV_8UC3,
                         const_cast<uint8_t*>(painted.image.data()));
    for (auto _ : state) {
        state.PauseTiming();
        cv::Mat image = source.clone();
        state.ResumeTiming();
        cv::Mat values, mask, sums, counts, counts3, grown;
        std::vector<cv::Mat> channels;
        for (int pass = 0; pass < 4; ++pass) {
            cv::split(image, channels);
            // A pixel counts as painted when at least one channel is non-zero, so pure black
            // counts as empty. The comparison yields 255 for true, which the scale of 1/255 on the
            // next step turns into 1 for counting.
            const cv::Mat painted8 = (channels[0] | channels[1] | channels[2]) != 0;
            painted8.convertTo(mask, CV_32F, 1.0 / 255);
            image.convertTo(values, CV_32FC3);
            // With normalisation off the filter gives plain sums, which reach 9 x 255 = 2295 and
            // therefore need the float image. The constant border is zero, so positions outside
            // the image add neither colour nor count.
            cv::boxFilter(values, sums, -1, cv::Size(3, 3), cv::Point(-1, -1), false,
                          cv::BORDER_CONSTANT);
            cv::boxFilter(mask, counts, -1, cv::Size(3, 3), cv::Point(-1, -1), false,
                          cv::BORDER_CONSTANT);
            // The division works element by element, so the single-channel count is repeated to
            // match the three colour channels.
            cv::merge(std::vector<cv::Mat>{counts, counts, counts}, counts3);
            // Two painted neighbours with the values 100 and 200 give 300 / 2 = 150. Where the
            // count is 0 the quotient means nothing, and the mask of the copy below keeps it out.
            cv::divide(sums, counts3, grown);
            grown.convertTo(grown, CV_8UC3);
            // Painted pixels keep their colour, and empty ones are filled if a neighbour was
            // painted when the pass began. Each pass thus widens the painted area by one pixel,
            // four in total.
            grown.copyTo(image, (painted8 == 0) & (counts > 0));
        }
        benchmark::DoNotOptimize(image.data);
    }
}

void BM_JpegFloor(benchmark::State& state) {
    const AtlasLayout& painted = phases(true).painted;
    const std::string name = scratch("floor.jpg");
    // The size is written out here, so the gobj layout must have a side of 2048 for the encoder to
    // read the right number of bytes.
    for (auto _ : state) write_JPEG_file(name.c_str(), 100, 2048, 2048, true, painted.image.data());
}

// Medians by benchmark name, and the ratios of the targets after the table.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            // The function name is the name given to add(), such as "packing/gobj", without
            // suffixes for repetitions or aggregates. Finalize looks results up by exactly these
            // strings.
            std::string name = run.run_name.function_name;
            // The adjusted time is in the unit of the run, so dividing by the multiplier gives
            // seconds: 12 ms / 1000 = 0.012 s.
            seconds[name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters)
                values[name + " " + counter] = value.value;
        }
    }
    // The maps are read with operator[], which gives 0 for a missing name. Benchmarks left out by
    // a filter therefore print as zeros, and the ratios below test their divisor first.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %9s %9s %9s %9s %9s %9s %9s %9s %6s %8s\n", "rules", "grouping",
                    "boxes", "packing", "painting", "growing", "files", "writer", "share", "tries",
                    "fill");
        for (const char* rules : {"gobj", "cply"}) {
            const std::string r = rules;
            auto s = [&](const char* phase) { return seconds[std::string(phase) + "/" + r]; };
            const double writer = s("writer");
            std::printf("%-10s %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f %8.1f%% %6.0f %8.3f\n",
                        rules, s("grouping"), s("boxes"), s("packing"), s("painting"), s("growing"),
                        s("files"), writer,
                        writer > 0 ? 100 * (s("grouping") + s("boxes") + s("packing")) / writer : 0,
                        values["packing/" + r + " attempts"], values["packing/" + r + " fill"]);
        }
        // Times are divided as ours over the reference, so smaller is better; for the area a
        // larger ratio is better. A 0 means the reference has no result.
        const double packerRatio =
            seconds["packer/stb"] > 0 ? seconds["packer/ours"] / seconds["packer/stb"] : 0;
        const double areaRatio = values["packer/stb area"] > 0
                                     ? values["packer/ours area"] / values["packer/stb area"]
                                     : 0;
        const double growRatio =
            seconds["grow/opencv"] > 0 ? seconds["grow/ours"] / seconds["grow/opencv"] : 0;
        std::printf(
            "\npacker: %.5f s beside stb_rect_pack's %.5f s (x%.2f, target <= 1.5); area %.0f "
            "beside "
            "%.0f (x%.3f, target >= 0.95)\n",
            seconds["packer/ours"], seconds["packer/stb"], packerRatio, values["packer/ours area"],
            values["packer/stb area"], areaRatio);
        std::printf("growing: %.4f s beside boxFilter's %.4f s (x%.2f, target <= 1)\n",
                    seconds["grow/ours"], seconds["grow/opencv"], growRatio);
        std::printf("JPEG at quality 100, 2048 x 2048: %.4f s (the floor of the file phase)\n",
                    seconds["jpeg/floor"]);
        std::printf(
            "(%zu triangles; share: grouping, boxes and packing of the writer, target < 20%%)\n",
            field().triangles.size());
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> seconds, values;
};

// Wall-clock time is requested because Summary reads the real time of a run.
void add(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    for (bool gobj : {true, false}) {
        // The suffix and the phase names below are the lookup keys of Summary::Finalize, so
        // renaming one here without changing it there would leave zeros in the table.
        const std::string rules = gobj ? "/gobj" : "/cply";
        add("grouping" + rules, [gobj](benchmark::State& s) { BM_Grouping(s, gobj); });
        add("boxes" + rules, [gobj](benchmark::State& s) { BM_Boxes(s, gobj); });
        add("packing" + rules, [gobj](benchmark::State& s) { BM_Packing(s, gobj); });
        add("painting" + rules, [gobj](benchmark::State& s) { BM_Painting(s, gobj); });
        add("growing" + rules, [gobj](benchmark::State& s) { BM_Growing(s, gobj); });
        add("files" + rules, [gobj](benchmark::State& s) { BM_Files(s, gobj); });
        add("writer" + rules, [gobj](benchmark::State& s) { BM_WholeWriter(s, gobj); });
    }
    add("packer/ours", BM_PackerOurs);
    add("packer/stb", BM_PackerStb);
    add("grow/ours", BM_GrowOurs);
    add("grow/opencv", BM_GrowOpenCv);
    add("jpeg/floor", BM_JpegFloor);
    if (!initialize_with_defaults(argc, argv, {})) return 1;
    // Building both sets of layouts now keeps that cost out of the benchmarks, which would
    // otherwise trigger it on first use.
    phases(true);
    phases(false);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch(""));
    return 0;
}
