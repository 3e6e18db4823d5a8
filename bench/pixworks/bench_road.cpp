// Frames per second of the whole road through `run` on 300 numbered frames of
// 640 x 480, one stage each:
//  - cjread -> cyuv -> cjwrite: PPM files to YUYV video to JPEG files;
//  - cjreadf -> crgb -> cjwrite: JPEG files to YUYV video to RGB to JPEG files;
// beside the same work written directly with OpenCV on one thread in this
// process (imread, the YUYV conversion as a transform and a pack, cvtColor
// back, imwrite at the same quality). The process start of `run` counts
// against it. After the usual table, a summary prints both and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "jpeg_in_memory.h"
#include "pair_summary.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 300;
constexpr int kQuality = 90;
constexpr const char* kOurs = "/run";
constexpr const char* kReference = "/opencv";

std::string numbered(const char* stem, int index, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.%s", stem, index, extension);
    return name;
}

// A camera-like scene that moves from frame to frame.
cv::Mat scene_rgb(int index) {
    cv::Mat rgb(kHeight, kWidth, CV_8UC3);
    unsigned noise = 12345u + static_cast<unsigned>(index);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = rgb.ptr<uint8_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 15);
            row[3 * x] = static_cast<uint8_t>(((x + 3 * index) * 255) / kWidth / 2 + grain + 40);
            row[3 * x + 1] = static_cast<uint8_t>((y * 255) / kHeight / 2 + grain + 60);
            row[3 * x + 2] =
                static_cast<uint8_t>(((x + y) * 255) / (kWidth + kHeight) / 2 + grain + 20);
        }
    }
    return rgb;
}

// The frames of both roads, written once: P6 files frame0000.ppm ... and
// JPEG files (quality 75, 4:2:0) img0000.jpg ...
const fs::path& frames_directory() {
    static const fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / "bench_road";
        fs::create_directories(made / "out");
        for (int i = 0; i < kFrames; ++i) {
            const cv::Mat rgb = scene_rgb(i);
            std::ofstream ppm(made / numbered("frame", i, "ppm"), std::ios::binary);
            ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
            ppm.write(reinterpret_cast<const char*>(rgb.data),
                      static_cast<std::streamsize>(rgb.total() * 3));
            JpegEncoding how;
            how.quality = 75;
            std::ofstream(made / numbered("img", i, "jpg"), std::ios::binary)
                << encode_jpeg(rgb.data, kWidth, kHeight, how);
        }
        return made;
    }();
    return dir;
}

struct Road {
    const char* name;
    const char* steps;  // the stage's step list
    const char* first;  // the first input file
    bool fromJpeg;
};
const Road kRoads[] = {
    {"cjread_cyuv_cjwrite", "{ cjread } { cyuv } { cjwrite }", "frame0000.ppm", false},
    {"cjreadf_crgb_cjwrite", "{ cjreadf } { crgb } { cjwrite }", "img0000.jpg", true}};

void set_frame_rate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void run_road(benchmark::State& state, const Road& road) {
    const fs::path& dir = frames_directory();
    std::ofstream(dir / "road.txt")
        << "{\n int eventType = 1\n struct stageBulder {\n"
           "  struct preload[] { { \"pixworks.dll\" } }\n  string use = steps\n"
           "  struct steps[] { "
        << road.steps << " }\n }\n struct load { string name = \"" << road.first
        << "\" }\n struct cjwrite { string name = \"out/out0000.jpg\" int quality = " << kQuality
        << " }\n}\n";
    const std::string command =
        "cd '" + dir.string() + "' && '" RUN_BINARY "' -c road.txt > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    set_frame_rate(state);
}

// RGB to YUYV video as cyuv computes it: a transform to Y, U, V per pixel and
// a pack that keeps U of even and V of odd pixels.
void rgb_to_yuyv(const cv::Mat& rgb, cv::Mat& yuv, cv::Mat& yuyv) {
    static const cv::Matx34f weights(1052 / 4096.0f, 2064 / 4096.0f, 401 / 4096.0f, 16.0f,
                                     -606 / 4096.0f, -1191 / 4096.0f, 1798 / 4096.0f, 128.0f,
                                     1798 / 4096.0f, -1507 / 4096.0f, -290 / 4096.0f, 128.0f);
    cv::transform(rgb, yuv, weights);
    yuyv.create(rgb.rows, rgb.cols, CV_8UC2);
    for (int y = 0; y < yuv.rows; ++y) {
        const uint8_t* s = yuv.ptr<uint8_t>(y);
        uint8_t* d = yuyv.ptr<uint8_t>(y);
        for (int x = 0; x < yuv.cols; ++x) {
            d[2 * x] = s[3 * x];
            d[2 * x + 1] = s[3 * x + 1 + (x & 1)];
        }
    }
}

void opencv_road(benchmark::State& state, const Road& road) {
    const fs::path& dir = frames_directory();
    const std::vector<int> quality{cv::IMWRITE_JPEG_QUALITY, kQuality};
    cv::Mat yuv, yuyv, bgr;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            const fs::path in =
                dir / (road.fromJpeg ? numbered("img", i, "jpg") : numbered("frame", i, "ppm"));
            const cv::Mat read = cv::imread(in.string(), cv::IMREAD_COLOR);
            if (read.empty()) {
                state.SkipWithError("imread failed");
                return;
            }
            rgb_to_yuyv(read, yuv, yuyv);
            cv::cvtColor(yuyv, bgr, cv::COLOR_YUV2BGR_YUYV);
            if (!cv::imwrite((dir / "out" / numbered("cv", i, "jpg")).string(), bgr, quality)) {
                state.SkipWithError("imwrite failed");
                return;
            }
        }
    }
    set_frame_rate(state);
}

void register_pairs() {
    for (const Road& road : kRoads) {
        const std::string name = road.name;
        benchmark::RegisterBenchmark((name + kReference).c_str(), opencv_road, road)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
        benchmark::RegisterBenchmark((name + kOurs).c_str(), run_road, road)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter(
        {kOurs, kReference, "frames per second", "run", "OpenCV", 24, 1, 2, nullptr},
        PairSummaryReporter::counter("frames/s"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(frames_directory());
    return 0;
}
