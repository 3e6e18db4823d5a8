// Point tracks of c2rege5, single thread, on synthetic vertex sets of a
// 640 x 480 frame (corners at random positions with random 12-float
// descriptors; every frame the whole set moves one pixel along a circle, with
// 0.05 px position noise and 0.01 descriptor noise; each item's "transform"
// holds the known motion):
//  - c2rege5 putData through the loaded library at 1000 and 5000 corners,
//    ms per frame; beside cv::BFMatcher (L2, cross-check) over the same three
//    frame pairs (newest against 1, 2 and 3 back) and descriptors;
//  - the matching alone (VertexMatcher::matchFrames over the three pairs);
//  - PointHash alone at 2000 corners (exchange, chains, placing), ms per frame.
// Counter correct: the share of the newest frame's corners linked to their
// own corner over the three pairs. Times are medians of three repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <random>
#include <string>
#include <vector>

#include "PointHash.h"
#include "VertexMatcher.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "loaded_pixworks.h"
#include "matrix_algebra.h"
#include "pair_summary.h"
#include "transform_compose.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCycle = 64;  // frames along the circle
constexpr int kRepetitions = 3;
// These suffixes go into the benchmark names in registerAll and to the pair summary in main, so
// both places must use the same strings.
const std::string kOurs = "/ours";
const std::string kReference = "/opencv_bf";

// kCycle frames of `count` corners; corner i keeps index i in every frame.
struct VertexScene {
    std::vector<std::vector<RegVertex>> frames;
    std::vector<Matrix<float>> transforms;  // frame f into frame f - 1
};

// Scenes are cached by corner count and seeded with it, so all benchmarks of one size see
// identical corners, in every run.
const VertexScene& scene(int count) {
    static std::map<int, VertexScene> scenes;
    auto found = scenes.find(count);
    if (found != scenes.end()) return found->second;
    std::mt19937 random(static_cast<uint32_t>(count));
    // The margin of 20 px exceeds the circle's radius of about 10.2 px, so the moving corners stay
    // inside the frame with room for the position noise.
    std::uniform_real_distribution<float> across(20.0f, kWidth - 20.0f), down(20.0f, kHeight - 20.0f), unit(0.0f, 1.0f);
    std::normal_distribution<float> jitter(0.0f, 0.05f), drift(0.0f, 0.01f);
    std::vector<RegVertex> base(count);
    for (RegVertex& v : base) {
        v.x = across(random);
        v.y = down(random);
        for (float& a : v.attr) a = unit(random);
    }
    VertexScene s;
    // The circumference is made equal to kCycle pixels, so each of the 64 steps covers about one
    // pixel: 64 / 6.283 = 10.19.
    const float radius = kCycle / (2.0f * static_cast<float>(M_PI));
    auto offset = [&](int f, bool vertical) {
        const double angle = 2.0 * M_PI * f / kCycle;
        return radius * static_cast<float>(vertical ? std::sin(angle) : std::cos(angle));
    };
    for (int f = 0; f < kCycle; ++f) {
        // Every frame starts from the base set, so the noise does not accumulate along the circle.
        std::vector<RegVertex> frame = base;
        for (RegVertex& v : frame) {
            v.x += offset(f, false) + jitter(random);
            v.y += offset(f, true) + jitter(random);
            for (float& a : v.attr) a += drift(random);
        }
        s.frames.push_back(frame);
        Matrix<float> T = identityMatrixF(3);
        // Adding kCycle before the modulo keeps the index non-negative: frame 0 has frame 63 as
        // its predecessor. This closes the circle, and the benchmarks can run round it without a
        // jump.
        const int previous = (f + kCycle - 1) % kCycle;
        // A point of frame f gets the previous offset in place of its own. For f = 0 the shift is
        // about (-0.05, -1.00), one pixel back along the circle.
        T.at(0, 2) = offset(previous, false) - offset(f, false);
        T.at(1, 2) = offset(previous, true) - offset(f, true);
        s.transforms.push_back(T);
    }
    return scenes.emplace(count, std::move(s)).first->second;
}

psv frame_item(const VertexScene& s, int f, uint32_t handle) {
    const std::vector<RegVertex>& frame = s.frames[f];
    const int n = static_cast<int>(frame.size());
    psv item = make_data(handle);
    // A vertAttr record has 56 bytes; the descriptor's 12 floats take 48 of them from byte 8 on,
    // which fills the record to its end.
    cArray vert(Float, 3, n, 1), attr(Char, 56, n, 1), transform(Float, 3, 3, 1);
    for (int i = 0; i < n; ++i) {
        // Copies three consecutive floats starting at x, so this depends on RegVertex keeping x, y
        // and the float after them next to each other.
        std::memcpy(vert.getOffset(0, i, 0), &frame[i].x, 3 * sizeof(float));
        std::memcpy(attr.getOffset(8, i, 0), frame[i].attr, sizeof(frame[i].attr));
    }
    std::memcpy(transform.data, s.transforms[f].data, 9 * sizeof(float));
    item.declare("vert", vert, true);
    item.declare("vertAttr", attr, true);
    item.declare("transform", transform, true);
    return item;
}

// Share of out[i] == i over the three pairs.
double share_correct(const std::vector<std::vector<int32_t>>& links, int count) {
    // A corner keeps its index in every frame, so a link is right when it equals its own position.
    // Missing links (-1) and wrong ones both lower the share: 2850 right links at 1000 corners
    // give 2850 / 3000 = 0.95.
    int correct = 0;
    for (const std::vector<int32_t>& out : links)
        for (int i = 0; i < static_cast<int>(out.size()); ++i) correct += out[i] == i ? 1 : 0;
    return static_cast<double>(correct) / (3.0 * count);
}

void stepOurs(benchmark::State& state, int count) {
    const VertexScene& s = scene(count);
    std::unique_ptr<cChain> step = pixworks().create("c2rege5");
    psv header = make_header(kWidth, kHeight, "u_1x16");
    step->put(header);
    TestFrame frame(fmt::u_1x16, kWidth, kHeight);
    std::vector<psv> items;
    // All items are made before the timing starts. They share the handle of one TestFrame, which
    // must outlive the loop, and differ in their corners and transforms.
    for (int f = 0; f < kCycle; ++f) items.push_back(frame_item(s, f, frame.handle()));
    int f = 0;
    // Four frames go in untimed, so the first measured frame already has three predecessors to be
    // matched with.
    for (; f < 4; ++f) step->put(items[f]);
    for (auto _ : state) {
        step->put(items[f % kCycle]);
        ++f;
    }
    // The links of the last frame's matching, as putData made them.
    VertexMatcher matcher(MatchSettings{kWidth, kHeight, 1, 1});
    // f was advanced after the last put, so the newest frame is f - 1.
    const int newest = (f - 1) % kCycle;
    const RegFrame a = buildRegFrame(s.frames[newest], nullptr, 0);
    Matrix<float> composed = s.transforms[newest];
    std::vector<std::vector<int32_t>> links(3);
    for (int back = 1; back <= 3; ++back) {
        const int older = (newest + kCycle - back) % kCycle;
        matcher.matchFrames(a, buildRegFrame(s.frames[older], nullptr, 0), links[back - 1], composed);
        // Extends the motion by one frame for the next round. With newest = 10, T10 leads to frame
        // 9, T9 * T10 to frame 8 and T8 * T9 * T10 to frame 7; the older transform has to stand on
        // the left.
        composed = multiply(s.transforms[older], composed);
    }
    state.counters["correct"] = share_correct(links, count);
}

// Row i holds corner i, so the row numbers that BFMatcher returns can be compared directly as
// corner indices.
cv::Mat descriptors(const std::vector<RegVertex>& frame) {
    cv::Mat d(static_cast<int>(frame.size()), 12, CV_32F);
    for (int i = 0; i < d.rows; ++i) std::memcpy(d.ptr<float>(i), frame[i].attr, 12 * sizeof(float));
    return d;
}

void stepOpenCv(benchmark::State& state, int count) {
    const VertexScene& s = scene(count);
    std::vector<cv::Mat> desc;
    for (const std::vector<RegVertex>& frame : s.frames) desc.push_back(descriptors(frame));
    // With the cross-check a pair is kept when each descriptor is the nearest of the other, so
    // some corners may get no match.
    cv::BFMatcher matcher(cv::NORM_L2, true);
    std::vector<cv::DMatch> matches[3];
    int f = 3;
    for (auto _ : state) {
        const int newest = f % kCycle;
        // The descriptors alone decide here; the known motion is not used. The modulo wraps round
        // the circle: newest 1 with back 3 gives (1 + 64 - 3) % 64 = 62.
        for (int back = 1; back <= 3; ++back) matcher.match(desc[newest], desc[(newest + kCycle - back) % kCycle], matches[back - 1]);
        ++f;
    }
    // The lists start at -1 because the matcher leaves out corners without a partner. They are
    // filled from the matches of the last iteration, after the timing.
    std::vector<std::vector<int32_t>> links(3, std::vector<int32_t>(count, -1));
    for (int k = 0; k < 3; ++k)
        for (const cv::DMatch& m : matches[k]) links[k][m.queryIdx] = m.trainIdx;
    state.counters["correct"] = share_correct(links, count);
}

void matchingOnly(benchmark::State& state, int count) {
    const VertexScene& s = scene(count);
    std::vector<RegFrame> frames;
    // The frames are converted in advance, so the loop times the matching and the composing of
    // transforms but not buildRegFrame.
    for (const std::vector<RegVertex>& frame : s.frames) frames.push_back(buildRegFrame(frame, nullptr, 0));
    VertexMatcher matcher(MatchSettings{kWidth, kHeight, 1, 1});
    std::vector<std::vector<int32_t>> links(3);
    int f = 3;
    for (auto _ : state) {
        const int newest = f % kCycle;
        Matrix<float> composed = s.transforms[newest];
        for (int back = 1; back <= 3; ++back) {
            const int older = (newest + kCycle - back) % kCycle;
            matcher.matchFrames(frames[newest], frames[older], links[back - 1], composed);
            composed = multiply(s.transforms[older], composed);
        }
        ++f;
    }
    state.counters["correct"] = share_correct(links, count);
}

void pointHashOnly(benchmark::State& state, int count) {
    // One PointHash serves all iterations, so each exchange starts from the state the previous
    // iteration left.
    PointHash hash(false, kWidth, kHeight);
    psv item;
    item.init(Struct);
    for (auto _ : state) {
        hash.exchangeNsData(item, count);
        // Index lists of the three older frames that are still empty are filled with -1, so each
        // has an entry for every corner.
        for (int k = 1; k < 4; ++k)
            if (hash.indexToHash[k].empty()) hash.indexToHash[k].assign(count, -1);
        hash.chains.resize(count);
        // Chain j links to index j in all four frames and sits on its own pixel, row by row: j =
        // 1999 lands at x = 79, y = 3. Filling the chains is part of the measured time.
        for (int j = 0; j < count; ++j) {
            PointChain& chain = hash.chains[j];
            for (int k = 0; k < 4; ++k) {
                chain[k].link = j;
                chain[k].x = static_cast<float>(j % kWidth);
                chain[k].y = static_cast<float>(j / kWidth);
            }
        }
        hash.buildCellTable();
        benchmark::DoNotOptimize(hash.indexToHash[0].data());
    }
}

void registerAll() {
    for (int count : {1000, 5000}) {
        const std::string base = "putData_" + std::to_string(count);
        // Both benchmarks of a pair share the base name and differ in the suffix, for example
        // putData_1000/opencv_bf and putData_1000/ours.
        benchmark::RegisterBenchmark((base + kReference).c_str(), stepOpenCv, count)
            ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((base + kOurs).c_str(), stepOurs, count)
            ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark(("matchFrames_" + std::to_string(count)).c_str(), matchingOnly, count)
            ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
    }
    benchmark::RegisterBenchmark("PointHash_2000", pointHashOnly, 2000)
        ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
}

}  // namespace

int main(int argc, char** argv) {
    // Restricts OpenCV to one thread, so that BFMatcher is compared with single-threaded work.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    return run_with_pair_summary({kOurs.c_str(), kReference.c_str(), "ms per frame", "c2rege5",
                                  "BFMatcher x3", 16, 3, 2,
                                  "(reference: cv::BFMatcher, L2 with cross-check, over the same three frame pairs)\n"},
                                 PairSummaryReporter::cpuTime());
}
