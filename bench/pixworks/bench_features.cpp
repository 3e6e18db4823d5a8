// Milliseconds per frame of the region and response features, single thread,
// each paired case beside OpenCV measured in the same run:
//  - MSER with cv::MSER's default parameters (delta 5, 60 to 14400 pixels,
//    variation 0.25, diversity 0.2), dark and bright passes, 4-connected as
//    OpenCV's grey-image MSER, beside cv::MSER::detectRegions;
//  - mserFeatureMap (corner step's parameters, 8-connected) beside
//    cv::MSER with delta 1, 9 to 1024 pixels, 0.2, 0.33;
//  - minEigenScoreMap, with the two Sobel derivatives it needs, beside
//    cv::cornerMinEigenVal (block 5, aperture 3).
// Unpaired: the corner features of ccanny7's compared level (level 1 of the
// edge benches' textured plane at 640 x 480 and 1280 x 720), the corner pyramid, extractSegments, the band-pass and symmetry
// measures and minEigenScoreMap alone. Region counts appear as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "box_filters.h"
#include "corner_features.h"
#include "corner_pyramid.h"
#include "feature_level.h"
#include "pixworks/edge_scene_frames.h"
#include "mser.h"
#include "mser_feature_map.h"
#include "frame_size.h"
#include "pair_summary.h"
#include "response_measures.h"
#include "segments.h"
#include "sobel.h"

namespace {

// Frame sizes of all cases but edge_corner_features_level1, for which registerAll lists its own
// two.
const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};

// Name endings of the paired cases. main hands the same two strings to the reporter, so both names
// of a pair must match up to this ending.
constexpr const char* kOurs = "/features";
constexpr const char* kReference = "/opencv";

// A textured picture: shading, overlapping blobs and rectangles of many grey
// levels, and grain; deterministic.
std::vector<uint8_t> texturedPicture(int width, int height) {
    // Painted in float, so that overlapping blends keep their fractions until the bytes are made
    // at the end.
    std::vector<float> grey(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[y * width + x] = 60.0f + 60.0f * x / width + 30.0f * y / height;
    // The fixed seed makes each call with the same size return the same bytes, so both sides of a
    // pair see one picture although each builds its own.
    unsigned noise = 2024;
    // Linear congruential generator; the unsigned product wraps modulo 2^32 by definition. The low
    // 8 bits are shifted out because they repeat with short periods in such a generator. Yields 0
    // to range - 1, and range must be above zero.
    auto next = [&noise](int range) {
        noise = noise * 1103515245u + 12345u;
        return static_cast<int>((noise >> 8) % static_cast<unsigned>(range));
    };
    // One shape per 1500 pixels keeps the density equal across sizes: 204 shapes at 640 x 480,
    // 1382 at 1920 x 1080.
    const int shapes = width * height / 1500;
    for (int s = 0; s < shapes; ++s) {
        // The declarators are evaluated left to right, so reordering them changes the picture. The
        // radius runs from 2 to 25.
        const int cx = next(width), cy = next(height), radius = 2 + next(24), value = next(256);
        const bool disc = next(2) == 0;
        // The bounds are clipped to the picture, since a centre may lie closer to the edge than
        // the radius. Each covered pixel moves 40 % of the way to the shape's value, so grey 100
        // under value 200 becomes 140 and earlier shapes still show through.
        for (int y = std::max(0, cy - radius); y < std::min(height, cy + radius); ++y)
            for (int x = std::max(0, cx - radius); x < std::min(width, cx + radius); ++x)
                if (!disc || (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                    grey[y * width + x] = 0.6f * grey[y * width + x] + 0.4f * value;
    }
    std::vector<uint8_t> bytes(grey.size());
    // Grain of -4 to 4 is added per pixel, then clamped to 0..255 before the cast, which drops the
    // fraction.
    for (size_t i = 0; i < grey.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, grey[i] + next(9) - 4)));
    return bytes;
}

// Keeps the per-call diagnostic lines out of the benchmark output.
class QuietStdout {
public:
    // sink_ is declared before saved_ and so already exists when its buffer is handed to
    // std::cout. Only output through std::cout is caught; printf would still reach the terminal.
    QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
    // Puts the old buffer back before sink_ is destroyed, so std::cout never points at a dead
    // buffer.
    ~QuietStdout() { std::cout.rdbuf(saved_); }
    // Everything caught since construction, not just the last call's lines.
    std::string text() const { return sink_.str(); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

cv::Mat pictureMat(const FrameSize& size) {
    static std::vector<uint8_t> bytes;
    // The Mat made below only borrows these bytes; clone gives the caller its own pixels, which
    // the next call's refill cannot change.
    bytes = texturedPicture(size.width, size.height);
    return cv::Mat(size.height, size.width, CV_8UC1, bytes.data()).clone();
}

Matrix<float> pictureFloat(const FrameSize& size) {
    const std::vector<uint8_t> bytes = texturedPicture(size.width, size.height);
    Matrix<float> image(size.height, size.width);
    for (size_t i = 0; i < bytes.size(); ++i) image.data[i] = bytes[i];
    // Smoothed in place, so the float cases run on a softer picture than the MSER cases, which
    // take the raw bytes.
    lowPass(image, 3);
    return image;
}

void mserDefaultOurs(benchmark::State& state, FrameSize size) {
    std::vector<uint8_t> dark = texturedPicture(size.width, size.height), bright(dark.size());
    const double n = static_cast<double>(size.width) * size.height;
    // The area limits are passed as shares of the frame: at 640 x 480, 14400 / 307200 = 0.046875.
    // Dividing by n keeps them at 60 and 14400 pixels for every size.
    MSER mser(5, 60 / n, 14400 / n, 0.25, 0.2, false);
    std::vector<MSER::Region> regions;
    size_t count = 0;
    for (auto _ : state) {
        mser(dark.data(), size.width, size.height, regions);
        // Read before the second call, which reuses the same vector.
        count = regions.size();
        // Inverting turns bright regions into dark ones for the second pass. It stays inside the
        // timed loop as part of the cost of covering both polarities, which detectRegions does in
        // one call.
        for (size_t i = 0; i < dark.size(); ++i) bright[i] = static_cast<uint8_t>(255 - dark[i]);
        mser(bright.data(), size.width, size.height, regions);
        count += regions.size();
    }
    state.counters["regions"] = static_cast<double>(count);
}

// Serves both MSER pairs; the area limits are in pixels here, not shares of the frame.
void mserOpenCv(benchmark::State& state, FrameSize size, int delta, int minArea, int maxArea,
                double variation, double diversity) {
    const cv::Mat picture = pictureMat(size);
    cv::Ptr<cv::MSER> mser = cv::MSER::create(delta, minArea, maxArea, variation, diversity);
    std::vector<std::vector<cv::Point>> regions;
    std::vector<cv::Rect> boxes;
    for (auto _ : state) {
        mser->detectRegions(picture, regions, boxes);
        benchmark::DoNotOptimize(regions.data());
    }
    state.counters["regions"] = static_cast<double>(regions.size());
}

void mserMapOurs(benchmark::State& state, FrameSize size) {
    const std::vector<uint8_t> bytes = texturedPicture(size.width, size.height);
    Matrix<short> frame(size.height, size.width);
    for (size_t i = 0; i < bytes.size(); ++i) frame.data[i] = bytes[i];
    Matrix<float> map;
    // Lives until the function returns, so the text can still be read after the loop. It gathers
    // the lines of all iterations.
    QuietStdout quiet;
    for (auto _ : state) {
        mserFeatureMap(frame, map);
        benchmark::DoNotOptimize(map.data);
    }
    // The two passes of the last call printed the last two counts.
    std::istringstream lines(quiet.text());
    // std::stod reads the number that starts a line and throws if there is none, so each caught
    // line must begin with one. With fewer than two lines the counter is left out.
    std::vector<double> counts;
    for (std::string line; std::getline(lines, line);) counts.push_back(std::stod(line));
    if (counts.size() >= 2)
        state.counters["regions"] = counts[counts.size() - 1] + counts[counts.size() - 2];
}

void minEigenOurs(benchmark::State& state, FrameSize size) {
    const Matrix<float> image = pictureFloat(size);
    Matrix<float> gx, gy, response(size.height, size.width);
    // Both derivatives are recomputed in each iteration because cornerMinEigenVal starts from the
    // image and derives them itself.
    for (auto _ : state) {
        Sobel(image, gx, 1, 0, 3);
        Sobel(image, gy, 0, 1, 3);
        minEigenScoreMap(gx, gy, response);
        benchmark::DoNotOptimize(response.data);
    }
}

void minEigenOpenCv(benchmark::State& state, FrameSize size) {
    const Matrix<float> image = pictureFloat(size);
    // A header over image's own memory without a copy, so image must outlive source.
    const cv::Mat source(size.height, size.width, CV_32FC1, image.data);
    cv::Mat response;
    for (auto _ : state) {
        cv::cornerMinEigenVal(source, response, 5, 3);
        benchmark::DoNotOptimize(response.data);
    }
}

// A measure on precomputed gradients.
template <class Measure>
void measureOnly(benchmark::State& state, FrameSize size, Measure measure) {
    const Matrix<float> image = pictureFloat(size);
    Matrix<float> gx, gy, response(size.height, size.width);
    // Taken once before the loop, so the gradients are not part of the time, unlike in
    // minEigenOurs.
    Sobel(image, gx, 1, 0, 3);
    Sobel(image, gy, 0, 1, 3);
    QuietStdout quiet;
    for (auto _ : state) {
        measure(image, gx, gy, response);
        benchmark::DoNotOptimize(response.data);
    }
}

void pyramid(benchmark::State& state, FrameSize size) {
    const Matrix<float> image = pictureFloat(size);
    CornerPyramidLevels levels;
    CornerPyramidScales scales;
    // Sizing comes first and is not timed; the loop refills the same levels with the same scales.
    sizeCornerPyramid(size.width, size.height, levels, scales);
    for (auto _ : state) {
        buildCornerPyramid(image, levels, scales);
        benchmark::DoNotOptimize(levels[0].data);
    }
}

// extractCornerFeatures with ccanny7's threshold (3) and cap (4 a column) on
// level 1 of the plane; the feature count as a counter.
void edgeCornerFeatures(benchmark::State& state, FrameSize frame) {
    const scene::Frame plane = edge_scenes::render(frame.width, frame.height, 1, 0.0, 0.0).frames[0];
    std::vector<uint16_t> samples(plane.value.size());
    // Grey 0..1 becomes 0x8000 to 0x80FF, rounded to nearest: 0.5 gives 127.5, rounded to 128,
    // hence 0x8080.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint16_t>(0x8000 + std::lround(255.0 * plane.value[i]));
    // Indexed by level number, hence two entries though only levels[1] is used; the mask ~1u below
    // clears the bit of level 0.
    Matrix<float> levels[2];
    // Level 0 is not held: level 1 comes straight from the samples, as in ccanny5.
    buildPyramidLevels(levels, 2, samples.data(), frame.width, frame.height, false,
                       kAllPyramidLevels & ~1u);
    FeatureImage fi;
    // Needs the dimensions of level 1, so it must follow buildPyramidLevels.
    sizeFeatureImage(fi, levels[1].cols, levels[1].rows);
    for (auto _ : state) {
        extractCornerFeatures(fi, levels[1], 3, 4);
        benchmark::DoNotOptimize(fi.features.data());
    }
    state.counters["features"] = static_cast<double>(fi.features.size());
}

void registerAll() {
    // The lambdas capture size by value: they run from main after this function has returned, when
    // the loop's list no longer exists.
    for (const FrameSize& size : {FrameSize{640, 480}, FrameSize{1280, 720}}) {
        benchmark::RegisterBenchmark(("edge_corner_features_level1_" + size_name(size)).c_str(),
                                     [size](benchmark::State& s) { edgeCornerFeatures(s, size); })
            ->Unit(benchmark::kMillisecond);
    }
    for (const FrameSize& size : kSizes) {
        const std::string frame =
            "_" + size_name(size);
        // Generic in function because each lambda has its own type. Capturing by reference is fine
        // here, as add is called only within this loop pass.
        auto add = [&](const std::string& name, auto function) {
            benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
        };
        add("mser_default" + frame + kReference,
            [size](benchmark::State& s) { mserOpenCv(s, size, 5, 60, 14400, 0.25, 0.2); });
        add("mser_default" + frame + kOurs,
            [size](benchmark::State& s) { mserDefaultOurs(s, size); });
        // Same arguments as the header lists for the corner step: delta 1, 9 to 1024 pixels,
        // variation 0.2, diversity 0.33.
        add("mser_map" + frame + kReference,
            [size](benchmark::State& s) { mserOpenCv(s, size, 1, 9, 1024, 0.2, 0.33); });
        add("mser_map" + frame + kOurs, [size](benchmark::State& s) { mserMapOurs(s, size); });
        add("min_eigen_with_sobel" + frame + kReference,
            [size](benchmark::State& s) { minEigenOpenCv(s, size); });
        add("min_eigen_with_sobel" + frame + kOurs,
            [size](benchmark::State& s) { minEigenOurs(s, size); });
        // From here on the names carry neither ending, so these cases have no partner. Each lambda
        // picks what its measure needs from the four arguments measureOnly passes.
        add("min_eigen_map_only" + frame, [size](benchmark::State& s) {
            measureOnly(s, size,
                        [](auto&, auto& gx, auto& gy, auto& r) { minEigenScoreMap(gx, gy, r); });
        });
        add("band_pass_map" + frame, [size](benchmark::State& s) {
            measureOnly(s, size, [](auto& image, auto& gx, auto& gy, auto& r) {
                bandPassScoreMap(image, gx, gy, r);
            });
        });
        add("symmetry_map" + frame, [size](benchmark::State& s) {
            measureOnly(s, size,
                        [](auto& image, auto&, auto&, auto& r) { symmetryScoreMap(image, r); });
        });
        // Takes only the image; the gradients measureOnly makes beforehand go unused and untimed.
        add("extract_segments" + frame, [size](benchmark::State& s) {
            measureOnly(s, size,
                        [](auto& image, auto&, auto&, auto& r) { extractSegments(image, r); });
        });
        add("corner_pyramid" + frame, [size](benchmark::State& s) { pyramid(s, size); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Set once for the whole process, so the OpenCV cases need no call of their own.
    cv::setNumThreads(1);
    // Removes the library's own flags from argv; whatever is left is reported as unrecognised and
    // ends the run with status 1 before anything is registered.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    PairSummaryReporter reporter(
        {kOurs, kReference, "ms per frame", "features", "opencv", 32, 2, 2,
         "(references: cv::MSER::detectRegions, cv::cornerMinEigenVal; single thread)\n"},
        PairSummaryReporter::cpuTime());
    // The reporter is passed in place of the default console one and must stay alive through the
    // run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
