// Frame rates of the image file and colour steps, each next to a reference
// measured in the same run:
//  - cjreadf's decode of a 640 x 480 JPEG held in memory into YUYV16
//    (decode_jpeg_yuyv: libjpeg-turbo to YCbCr, 4:2:0 chroma, video range,
//    interleave) beside libjpeg-turbo's own decode of the same bytes to RGB
//    (jpeg_mem_src, default settings, rows straight into one buffer);
//  - the steps crgb and cyuv at 640 x 480 and 1920 x 1080, driven through the
//    loaded pixworks library as a chain drives them (frame check, exchange,
//    conversion, item copy), beside OpenCV on one thread: cvtColor for crgb,
//    transform and a pack for cyuv;
//  - cjread's reader of a P6 file (readImageFile) beside cv::imread of the
//    same file, at both sizes.
// After the usual table, a summary prints frames per second of both and the
// ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "event_type.h"
#include "image_file_reader.h"
#include "jpeg_in_memory.h"
#include "ppm_file.h"
#include "jpeg_yuyv.h"
#include "loaded_pixworks.h"
#include "frame_size.h"
#include "pair_summary.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};

constexpr const char* kOurs = "/pixworks";
constexpr const char* kReference = "/reference";

void set_frame_rate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// A camera-like scene: smooth shading with fine texture.
std::vector<uint8_t> scene_rgb(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    unsigned noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 15);
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>((x * 255) / width / 2 + grain + 40);
            pixel[1] = static_cast<uint8_t>((y * 255) / height / 2 + grain + 60);
            pixel[2] = static_cast<uint8_t>(((x + y) * 255) / (width + height) / 2 + grain + 20);
        }
    }
    return rgb;
}

// The 640 x 480 scene as a baseline JPEG at quality 75 (4:2:0), in memory.
const std::string& scene_jpeg() {
    static const std::string bytes = [] {
        const int width = 640;
        const int height = 480;
        std::vector<uint8_t> rgb = scene_rgb(width, height);
        JpegEncoding how;
        how.quality = 75;
        return encode_jpeg(rgb.data(), width, height, how);
    }();
    return bytes;
}

void decode_ours(benchmark::State& state) {
    const std::string& jpeg = scene_jpeg();
    for (auto _ : state) {
        YuyvImage image;
        std::string error;
        if (!decode_jpeg_yuyv(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                              image, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.bytes.get());
    }
    set_frame_rate(state);
}

void decode_libjpeg_turbo(benchmark::State& state) {
    const std::string& jpeg = scene_jpeg();
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr manager;
        cinfo.err = jpeg_std_error(&manager);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row =
                &rgb[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(rgb.data());
    }
    set_frame_rate(state);
}

// The scene as a P6 file (maxval 255) in the temporary directory, written
// once per size.
std::string scene_ppm(const FrameSize& size) {
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/bench_imagefiles_" + size_name(size) + ".ppm";
    const std::vector<uint8_t> rgb = scene_rgb(size.width, size.height);
    if (!write_ppm_file(path.c_str(), size.width, size.height, rgb.data())) std::abort();
    return path;
}

// cjread's reader (readImageFile: header, samples into a new RGB buffer).
void read_ppm_ours(benchmark::State& state, const FrameSize& size) {
    const std::string path = scene_ppm(size);
    for (auto _ : state) {
        int width = 0, height = 0;
        unsigned char* buffer = nullptr;
        if (readImageFile(path.c_str(), &width, &height, &buffer) != 1) state.SkipWithError("not read");
        benchmark::DoNotOptimize(buffer);
        delete[] buffer;
    }
    std::remove(path.c_str());
    set_frame_rate(state);
}

void read_ppm_opencv(benchmark::State& state, const FrameSize& size) {
    const std::string path = scene_ppm(size);
    for (auto _ : state) {
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty()) state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.data);
    }
    std::remove(path.c_str());
    set_frame_rate(state);
}

struct ColourCase {
    const char* step;
    eMode input;
    const char* format;
};
const ColourCase kColourSteps[] = {{"crgb", fmt::u_1x16, "CPU::u_1x16"}, {"cyuv", fmt::u_1x8, "CPU::u_1x8"}};

void run_step(benchmark::State& state, const ColourCase& c, const FrameSize& size) {
    std::unique_ptr<cChain> step = pixworks().create(c.step);
    Discard end;
    step->setNext(&end);
    psv header = make_header(size.width, size.height, c.format);
    step->put(header);
    TestFrame frame(c.input, size.width, size.height);
    if (c.input == fmt::u_1x8) {
        frame.fill<uint8_t>([](int x, int y) { return static_cast<uint8_t>(x * 7 + y * 3); });
    } else {
        frame.fill<uint16_t>(
            [](int x, int y) { return static_cast<uint16_t>((x * 7 + y * 3) & 0xffff); });
    }
    for (auto _ : state) {
        psv item = frame.item();
        step->put(item);
    }
    set_frame_rate(state);
}

// The same conversions done by OpenCV on one thread: cvtColor for YUYV to
// RGB; for RGB to YUYV a transform to Y, U, V per pixel and a pack that keeps
// U of even and V of odd pixels.
void run_opencv(benchmark::State& state, const ColourCase& c, const FrameSize& size) {
    const bool toRgb = c.input == fmt::u_1x16;
    cv::Mat in(size.height, size.width, toRgb ? CV_8UC2 : CV_8UC3);
    for (int y = 0; y < in.rows; ++y) {
        uint8_t* row = in.ptr<uint8_t>(y);
        for (size_t i = 0; i < in.cols * in.elemSize(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 3);
    }
    const cv::Matx34f weights(1052 / 4096.0f, 2064 / 4096.0f, 401 / 4096.0f, 16.0f,
                              -606 / 4096.0f, -1191 / 4096.0f, 1798 / 4096.0f, 128.0f,
                              1798 / 4096.0f, -1507 / 4096.0f, -290 / 4096.0f, 128.0f);
    cv::Mat out;
    cv::Mat yuv;
    cv::Mat yuyv(size.height, size.width, CV_8UC2);
    for (auto _ : state) {
        if (toRgb) {
            cv::cvtColor(in, out, cv::COLOR_YUV2RGB_YUYV);
            benchmark::DoNotOptimize(out.data);
        } else {
            cv::transform(in, yuv, weights);
            for (int y = 0; y < yuv.rows; ++y) {
                const uint8_t* s = yuv.ptr<uint8_t>(y);
                uint8_t* d = yuyv.ptr<uint8_t>(y);
                for (int x = 0; x < yuv.cols; ++x) {
                    d[2 * x] = s[3 * x];
                    d[2 * x + 1] = s[3 * x + 1 + (x & 1)];
                }
            }
            benchmark::DoNotOptimize(yuyv.data);
        }
        benchmark::ClobberMemory();
    }
    set_frame_rate(state);
}

// Each measurement is registered right after its reference.
void register_pairs() {
    benchmark::RegisterBenchmark((std::string("cjreadf_decode_640x480") + kReference).c_str(),
                                 decode_libjpeg_turbo)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("cjreadf_decode_640x480") + kOurs).c_str(),
                                 decode_ours)
        ->Unit(benchmark::kMillisecond);
    for (const FrameSize& size : kSizes) {
        const std::string name = "cjread_ppm_" + size_name(size);
        benchmark::RegisterBenchmark((name + kReference).c_str(), read_ppm_opencv, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + kOurs).c_str(), read_ppm_ours, size)->Unit(benchmark::kMillisecond);
    }
    for (const ColourCase& c : kColourSteps) {
        for (const FrameSize& size : kSizes) {
            const std::string name = std::string(c.step) + "_" + std::to_string(size.width) + "x" +
                                     std::to_string(size.height);
            benchmark::RegisterBenchmark((name + kReference).c_str(), run_opencv, c, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + kOurs).c_str(), run_step, c, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    return run_with_pair_summary(
        {kOurs, kReference, "frames per second", "pixworks", "reference", 26, 1, 2,
         "(references: libjpeg-turbo's own decode to RGB for cjreadf_decode; OpenCV on one "
         "thread for crgb and cyuv, cv::imread for cjread_ppm)\n"},
        PairSummaryReporter::counter("frames/s"));
}
