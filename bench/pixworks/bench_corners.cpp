// The corner step on synthetic scene frames (640 x 480 and 1920 x 1080):
// - ccorner5 through the loaded library, pairs per second, for the default
//   set-up (FAST, pyramid attributes, Delaunay) and each other measure; each
//   iteration refills the pair's two frames (a copy) and puts both;
// - one thread's CornerWorker::detect plus the neighbour graph per frame,
//   beside OpenCV on the same frame (8-bit grey), single thread:
//   goodFeaturesToTrack (block 5, the same corner limit), cornerSubPix and
//   a Subdiv2D triangulation of the corners.
// After the usual table, a summary prints both in frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "corner_graph.h"
#include "corner_worker.h"
#include "event_type.h"
#include "loaded_pixworks.h"
#include "frame_size.h"
#include "pair_summary.h"
#include "scene_sequence.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};
// Corners allowed per pixel of frame width in the OpenCV run: 640 x 4 = 2560 and 1920 x 4 = 7680.
// The same constant goes to CornerWorker::detect.
constexpr int kDensity = 4;

constexpr const char* kOurs = "/pixworks";
constexpr const char* kReference = "/opencv";

// Two scene frames of each size, rendered once.
const scene::SceneSequence& frames_of(const FrameSize& size) {
    // The cache is keyed by width alone, so sizes in kSizes need different widths or they would
    // share frames. References into a std::map stay valid when more entries are added, so callers
    // may keep the result.
    static std::map<int, scene::SceneSequence> made;
    auto found = made.find(size.width);
    if (found != made.end()) return found->second;
    scene::RenderSpec spec;
    spec.supersample = 2;
    return made
        .emplace(size.width, scene::SceneSequence::make(
                                 scene::SyntheticScene::groundBoxAndWall(1),
                                 scene::Intrinsics::fromFieldOfView(size.width, size.height, 60.0),
                                 scene::CameraPath{}, 2, spec))
        .first->second;
}

void run_step(benchmark::State& state, int measure, const FrameSize& size) {
    const scene::SceneSequence& s = frames_of(size);
    // Converted to 16-bit samples before the loop, so that neither rendering nor conversion is
    // timed.
    const std::vector<uint16_t> samples[2] = {s.frames[0].grey16(), s.frames[1].grey16()};
    std::unique_ptr<cChain> step = pixworks().create("ccorner5");
    Discard end;
    step->setNext(&end);
    psv header = make_header(size.width, size.height, "CPU::u_1x16");
    header.declare("cpu_base", 0, true);
    // The measure sits one level down: the header gets a struct "corner" whose integer member is
    // also named "corner".
    psv corner;
    corner.init(Struct);
    corner.declare("corner", measure, true);
    header.declare("corner", corner.rNs(), true);
    // The header goes in once, before the loop, so the step's set-up stays out of the measured
    // time.
    step->put(header);
    TestFrame frames[2] = {TestFrame(fmt::u_1x16, size.width, size.height),
                           TestFrame(fmt::u_1x16, size.width, size.height)};
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            // Two bytes per sample: a 640 x 480 frame copies 614400 bytes, inside the timed part.
            std::memcpy(frames[t].pixels().data, samples[t].data(), samples[t].size() * 2);
            psv item = frames[t].item();
            step->put(item);
        }
    }
    // The library multiplies the 1.0 by the iteration count and divides by the time, so 100
    // iterations in 2 s show 50 pairs/s. An iteration must therefore put exactly one pair.
    state.counters["pairs/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// One worker serves the whole run, so its construction is not timed; the graph is built anew in
// each iteration from what detect left in the worker.
void run_detect(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> samples = frames_of(size).frames[0].grey16();
    CornerWorker worker(size.width, size.height, false);
    size_t corners = 0;
    for (auto _ : state) {
        worker.detect(samples.data(), 40.0f, 1, 3, kDensity, 0, 1, 1);
        const CornerGraph graph = buildCornerGraph(worker, 0);
        corners = graph.refs.size();
        benchmark::DoNotOptimize(worker.pairs.data());
    }
    // The summary in main looks this counter up by name, so run_opencv has to use the same
    // spelling.
    state.counters["frames/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["corners"] = static_cast<double>(corners);
}

void run_opencv(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const scene::Frame& f = frames_of(size).frames[0];
    const std::vector<uint8_t> rgb = f.rgb8();
    cv::Mat grey(size.height, size.width, CV_8UC1);
    // Takes the first of the three colour bytes: pixel 2 reads rgb[6]. The flat index into grey
    // works because a newly allocated cv::Mat has no gaps between rows.
    for (int i = 0; i < size.width * size.height; ++i)
        grey.data[i] = rgb[3 * static_cast<size_t>(i)];
    std::vector<cv::Point2f> corners;
    std::vector<cv::Vec6f> triangles;
    // Refinement of a corner ends after 10 rounds or once it moves less than 0.03 px.
    const cv::TermCriteria until(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03);
    for (auto _ : state) {
        cv::goodFeaturesToTrack(grey, corners, size.width * kDensity, 0.01, 3.0, cv::noArray(), 5);
        if (!corners.empty())
            cv::cornerSubPix(grey, corners, cv::Size(2, 2), cv::Size(-1, -1), until);
        // Built anew per iteration, since a Subdiv2D keeps its inserted points and would otherwise
        // grow from one iteration to the next.
        cv::Subdiv2D subdiv(cv::Rect(0, 0, size.width, size.height));
        for (const cv::Point2f& p : corners) {
            // insert raises an error for a point outside the rectangle, and refinement can shift a
            // corner near the border. At width 640, x = 639.9 goes in and x = 640 is left out,
            // though the corners counter still includes it.
            if (p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height) subdiv.insert(p);
        }
        subdiv.getTriangleList(triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["corners"] = static_cast<double>(corners.size());
}

void register_benchmarks() {
    for (const FrameSize& size : kSizes) {
        const std::string name = "corners_" + size_name(size);
        benchmark::RegisterBenchmark((name + kReference).c_str(), run_opencv, size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + kOurs).c_str(), run_detect, size)
            ->Unit(benchmark::kMillisecond);
        for (int measure = 0; measure < 6; ++measure) {
            // These names end in "/step", which is neither of the two suffixes the summary pairs.
            // UseRealTime bases pairs/s on elapsed time rather than on the main thread's CPU time.
            benchmark::RegisterBenchmark(
                ("ccorner5_measure" + std::to_string(measure) + "_" + size_name(size) + "/step")
                    .c_str(),
                run_step, measure, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the library's own flags, so what is left is a mistyped option
    // and ends the program before a long run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    return run_with_pair_summary(
        {kOurs, kReference, "frames per second", "detect+graph", "OpenCV", 24, 1, 2,
         "OpenCV: goodFeaturesToTrack (block 5), cornerSubPix, Subdiv2D; one thread"},
        PairSummaryReporter::counter("frames/s"));
}
