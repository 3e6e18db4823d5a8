// cedge, cdeva, csegment and ccanny2b on one frame of the textured plane
// (640 x 480 and 1920 x 1080, samples 0x8000 + grey), single thread, ms per
// frame:
// - cedge through the loaded library beside the same sums formulated with
//   OpenCV: 49 shifted views, cv::subtract and cv::accumulateSquare, the
//   roots and the weighting, back to 16 bits;
// - cdeva at lp0 1 and 3 beside a cv::boxFilter variance (the frame and its
//   square smoothed lp0 times) weighting the low bytes;
// - csegment beside cv::bilateralFilter (d 5) on the 8-bit frame;
// - ccanny2b's grid, Canny and transform (the disc sampled from the smoothed
//   frame, Canny, eight transform passes and the scaling) beside cv::Canny
//   and cv::HoughLines (1 px, 1 degree) on the same 256 x 256 grid; and the
//   whole ccanny2b step, unpaired.
// After the table, the summary prints ms per frame of both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "box_filters.h"
#include "contrast_disc.h"
#include "disc_resampling.h"
#include "edge_bench_support.h"
#include "frame_size.h"
#include "pair_summary.h"
#include "sample_conversion.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};
// Single repetitions are not listed; the table shows the aggregates over these five.
constexpr int kRepetitions = 5;
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/opencv";

using Keys = std::function<void(psv&)>;

// Returns a function that adds one nested setting to a header: intKey("dev", 3) declares a struct
// "dev" with the member lp0 = 3. The block name is captured as a pointer, so it must outlive the
// function; the caller here passes a literal.
Keys intKey(const char* block, int lp0) {
    return [=](psv& header) {
        psv members;
        members.init(Struct);
        members.declare("lp0", lp0, true);
        header.declare(block, members.rNs(), true);
    };
}

// The step through the loaded library; each iteration copies the frame in
// and puts it.
void run_step(benchmark::State& state, const char* name, const FrameSize& size, Keys keys) {
    const std::vector<uint16_t>& samples = edge_bench::scene_samples(size.width, size.height);
    std::unique_ptr<cChain> step = pixworks().create(name);
    Discard end;
    step->setNext(&end);
    TestFrame frame(fmt::u_1x16, size.width, size.height);
    psv header = make_header(size.width, size.height, "CPU::u_1x16");
    // An empty function, which is what nullptr converts to, leaves the header without extra
    // settings; calling it would throw.
    if (keys) keys(header);
    // Constructed before the header goes in and alive until the function returns, so it spans both
    // the set-up and the timed loop.
    edge_bench::QuietStdout quiet;
    step->put(header);
    for (auto _ : state) {
        std::memcpy(frame.pixels().data, samples.data(), samples.size() * 2);
        psv item = frame.item();
        step->put(item);
    }
}

// The frame as the steps see it without "VideoFormat": sample - 32768.
cv::Mat values_of(const FrameSize& size) {
    const std::vector<uint16_t>& samples = edge_bench::scene_samples(size.width, size.height);
    // Wraps the samples without copying them; the const_cast is there because the constructor
    // wants a mutable pointer, and the words are merely read.
    cv::Mat words(size.height, size.width, CV_16UC1, const_cast<uint16_t*>(samples.data()));
    cv::Mat values;
    // Writes into a matrix of its own, so the result does not depend on the wrapped samples. A
    // word 0x80FF (33023) becomes 255.
    words.convertTo(values, CV_32F, 1.0, -32768.0);
    return values;
}

// For each disc offset the sample there is compared with the one a quarter turn and the one a half
// turn around the centre. The squared differences are summed per pixel over the offsets, and the
// two root mean squares are then weighted against each other.
void run_contrast_reference(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const cv::Mat a = values_of(size);
    // Leaves a margin of 4 on each side (632 x 472 for 640 x 480). Offsets of up to 4 in either
    // direction keep the shifted views inside the frame; a larger one would make cv::Mat raise an
    // error.
    const int w = size.width - 8, h = size.height - 8;
    cv::Mat quarter(h, w, CV_32F), half(h, w, CV_32F), difference, rootQ, rootR, contrast;
    cv::Mat out(size.height, size.width, CV_16UC1);
    for (auto _ : state) {
        // accumulateSquare adds to what is there, so both sums must start from 0 in each
        // iteration.
        quarter = 0.0f;
        half = 0.0f;
        for (const DiscOffset& o : kContrastDisc) {
            const cv::Mat here = a(cv::Rect(4 + o.dx, 4 + o.dy, w, h));
            cv::subtract(a(cv::Rect(4 + o.dy, 4 - o.dx, w, h)), here, difference);
            cv::accumulateSquare(difference, quarter);
            cv::subtract(a(cv::Rect(4 - o.dx, 4 - o.dy, w, h)), here, difference);
            cv::accumulateSquare(difference, half);
        }
        // 49 is the number of disc offsets and turns the sums into means; it has to change
        // together with the disc.
        cv::sqrt(quarter / 49.0f, rootQ);
        cv::sqrt(half / 49.0f, rootR);
        // Computes 3 * sqrt(2) * rootQ - 3 * rootR + 32. An even area has both roots 0 and gives
        // 32; roots of 10 and 10 give 42.43 - 30 + 32 = 44.43, stored as 32768 + 44.
        cv::addWeighted(rootQ, 3.0 * std::sqrt(2.0), rootR, -3.0, 32.0, contrast);
        cv::min(cv::max(contrast, 0.0), 255.0, contrast);
        // Fills the whole frame first, so that the 4-pixel margin, which the next statement does
        // not reach, holds 32768, the word for value 0.
        out = 32768;
        // The target is a view into out. Its size and type already match, so convertTo writes
        // through it; with another type it would allocate a separate matrix and leave out
        // unchanged.
        contrast.convertTo(out(cv::Rect(4, 4, w, h)), CV_16U, 1.0, 32768.0);
        benchmark::DoNotOptimize(out.data);
    }
}

// Variance as the mean of the squares minus the square of the mean, both means taken by lp0 passes
// of a 3 x 3 box. The higher the variance, the more the low byte of a pixel is reduced, while its
// high byte is kept.
void run_variance_reference(benchmark::State& state, const FrameSize& size, int lp0) {
    cv::setNumThreads(1);
    const std::vector<uint16_t>& samples = edge_bench::scene_samples(size.width, size.height);
    const cv::Mat words(size.height, size.width, CV_16UC1, const_cast<uint16_t*>(samples.data()));
    const cv::Mat values = values_of(size);
    cv::Mat mean, squares, weight, low, high, out;
    cv::Mat lowBytes, highBytes;
    // The bytes are split before the loop, so the split is not timed.
    cv::bitwise_and(words, cv::Scalar(0xFF), lowBytes);
    cv::bitwise_and(words, cv::Scalar(0xFF00), highBytes);
    for (auto _ : state) {
        // A plain assignment would share the pixels, and the in-place filter below would then
        // spoil values for the next iteration.
        mean = values.clone();
        squares = values.mul(values);
        for (int i = 0; i < lp0; ++i) {
            // Outside the frame counts as 0 but the divisor stays 9. On an even frame of value 90,
            // one pass gives a corner the mean 40 and the mean square 3600, so a variance of 2000
            // appears there although the picture is flat.
            cv::boxFilter(mean, mean, -1, cv::Size(3, 3), cv::Point(-1, -1), true,
                          cv::BORDER_CONSTANT);
            cv::boxFilter(squares, squares, -1, cv::Size(3, 3), cv::Point(-1, -1), true,
                          cv::BORDER_CONSTANT);
        }
        cv::subtract(squares, mean.mul(mean), weight);
        // Half the variance, limited to 0..255, is then taken from 255. Variance 100 gives weight
        // 205, and a low byte of 200 becomes 200 * 205 / 255 = 160.8; from variance 510 upwards
        // the low byte drops to 0.
        cv::min(cv::max(weight * 0.5, 0.0), 255.0, weight);
        cv::subtract(255.0, weight, weight);
        lowBytes.convertTo(low, CV_32F);
        cv::multiply(weight, low, low, 1.0 / 255.0);
        highBytes.convertTo(high, CV_32F);
        // The weighted low byte is at most 255, so the sum with the high byte still fits 16 bits.
        cv::add(low, high, low);
        low.convertTo(out, CV_16U);
        benchmark::DoNotOptimize(out.data);
    }
}

void run_bilateral_reference(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const std::vector<uint16_t>& samples = edge_bench::scene_samples(size.width, size.height);
    cv::Mat grey(size.height, size.width, CV_8UC1), smoothed;
    // Keeps the low byte, which is the grey value for words of the form 0x8000 + grey: 0x80C8
    // gives 200.
    for (size_t i = 0; i < samples.size(); ++i) grey.data[i] = uint8_t(samples[i] & 0xFF);
    for (auto _ : state) {
        // The result needs its own matrix, since bilateralFilter does not work in place.
        cv::bilateralFilter(grey, smoothed, 5, 50.0, 5.0);
        benchmark::DoNotOptimize(smoothed.data);
    }
}

// ccanny2b's picture before the grid: the frame smoothed once, its two
// outermost rows and columns 0.
Matrix<float> smoothed_picture(const FrameSize& size) {
    const std::vector<uint16_t>& samples = edge_bench::scene_samples(size.width, size.height);
    Matrix<float> picture;
    convertFrameSamples(samples.data(), size.width, size.height, false, picture);
    lowPass(picture, 3);
    // Done after the smoothing, which would otherwise spread picture values back into the cleared
    // border. At width 640 the columns 0, 1, 638 and 639 are cleared.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            if (x < 2 || y < 2 || x >= size.width - 2 || y >= size.height - 2) picture[y][x] = 0.0f;
    return picture;
}

void run_projection(benchmark::State& state, const FrameSize& size) {
    const Matrix<float> picture = smoothed_picture(size);
    Matrix<float> grid;
    for (auto _ : state) {
        // The grid is sampled afresh in each iteration because the projection works on that same
        // matrix; the sampling is therefore part of the measured time.
        sampleCentralDisc(picture, grid);
        projectDiscEdges(grid);
        benchmark::DoNotOptimize(grid.data);
    }
}

void run_hough_reference(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const Matrix<float> picture = smoothed_picture(size);
    Matrix<float> grid;
    sampleCentralDisc(picture, grid);
    // sampled borrows the grid's memory, while the conversion below gives grey its own 8-bit copy,
    // rounded and limited to 0..255.
    cv::Mat sampled(kDiscGridSide, kDiscGridSide, CV_32F, grid.data), grey, edges;
    sampled.convertTo(grey, CV_8U);
    std::vector<cv::Vec2f> lines;
    for (auto _ : state) {
        // With both thresholds at 200 there is no weak range between them, so a pixel is not kept
        // merely for touching a strong edge.
        cv::Canny(grey, edges, 200.0, 200.0, 3, false);
        cv::HoughLines(edges, lines, 1.0, CV_PI / 180.0, 40);
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["lines"] = double(lines.size());
}

// Takes the arguments by value, so the registered benchmark holds its own copies and does not
// refer to variables of the registering loop.
template <class Run, class... Args>
void add(const std::string& name, Run run, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), run, args...)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

void register_benchmarks() {
    for (const FrameSize& size : kSizes) {
        const std::string name = size_name(size);
        // The lambda brings run_step into the form add expects, with the step's name fixed inside.
        // It captures nothing; the frame size arrives as an argument.
        add(
            "cedge_" + name + kOurs,
            [](benchmark::State& s, FrameSize f) { run_step(s, "cedge", f, nullptr); }, size);
        add("cedge_" + name + kReference, run_contrast_reference, size);
        for (int lp0 : {1, 3}) {
            const std::string label = "cdeva_lp0_" + std::to_string(lp0) + "_" + name;
            add(
                label + kOurs,
                [](benchmark::State& s, FrameSize f, int n) {
                    run_step(s, "cdeva", f, intKey("dev", n));
                },
                size, lp0);
            add(label + kReference, run_variance_reference, size, lp0);
        }
        add(
            "csegment_" + name + kOurs,
            [](benchmark::State& s, FrameSize f) { run_step(s, "csegment", f, nullptr); }, size);
        add("csegment_" + name + kReference, run_bilateral_reference, size);
        add("ccanny2b_grid_" + name + kOurs, run_projection, size);
        add("ccanny2b_grid_" + name + kReference, run_hough_reference, size);
        // Has neither suffix, as no OpenCV run stands beside the whole step.
        add(
            "ccanny2b_step_" + name,
            [](benchmark::State& s, FrameSize f) { run_step(s, "ccanny2b", f, nullptr); }, size);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    // The pairs are compared by CPU time here, and the two suffixes must be the ones used at
    // registration.
    return run_with_pair_summary(
        {kOurs, kReference, "ms per frame", "ours", "OpenCV", 30, 3, 2,
         "OpenCV: cedge beside 49 shifted subtract + accumulateSquare; cdeva beside a boxFilter "
         "variance; csegment beside bilateralFilter (d 5); ccanny2b's grid beside Canny + "
         "HoughLines (1 px, 1 degree) on the same grid; one thread\n"},
        PairSummaryReporter::cpuTime());
}
