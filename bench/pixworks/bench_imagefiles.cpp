// Frame rates of the image file and colour steps, each next to a reference
// measured in the same run:
//  - cjreadf's decode of a 640 x 480 JPEG held in memory into YUYV16
//    (decode_jpeg_yuyv: libjpeg-turbo to YCbCr, 4:2:0 chroma, video range,
//    interleave) beside libjpeg-turbo's own decode of the same bytes to RGB
//    (jpeg_mem_src, default settings, rows straight into one buffer);
//  - the steps crgb and cyuv at 640 x 480 and 1920 x 1080, driven through the
//    loaded pixworks library as a chain drives them (frame check, exchange,
//    conversion, item copy), beside a plain per-pixel loop of the same
//    conversion written here.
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

#include "event_type.h"
#include "jpeg_in_memory.h"
#include "jpeg_yuyv.h"
#include "loaded_pixworks.h"
#include "pair_summary.h"

namespace {

struct FrameSize {
    int width;
    int height;
};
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

struct ColourCase {
    const char* step;
    eMode input;
    int inputPerPixel;
    const char* format;
};
const ColourCase kColourSteps[] = {{"crgb", fmt::u_1x16, 1, "CPU::u_1x16"},
                                   {"cyuv", fmt::u_1x8, 3, "CPU::u_1x8"}};

void run_step(benchmark::State& state, const ColourCase& c, const FrameSize& size) {
    std::unique_ptr<cChain> step = pixworks().create(c.step);
    Discard end;
    step->setNext(&end);
    psv header = make_header(size.width, size.height, c.format);
    step->put(header);
    TestFrame frame(c.input, size.width * c.inputPerPixel, size.height);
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

uint8_t to_byte(double value) {
    float f = static_cast<float>(value);
    return static_cast<uint8_t>(f > 255.0f ? 255.0f : (f < 0.0f ? 0.0f : f));
}

// The conversions written plainly: every pixel on its own, its pair's chroma
// looked up again.
void plain_yuyv_to_rgb(const uint8_t* in, uint8_t* out, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = in + static_cast<size_t>(y) * width * 2;
        uint8_t* d = out + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int p = x & ~1;
            const double luma = (s[2 * x] - 16) * 1.164;
            const int u = s[2 * p + 1];
            const int v = s[2 * p + 3];
            d[3 * x] = to_byte((v - 128) * 1.596 + luma);
            d[3 * x + 1] = to_byte((128 - u) * 0.391 + luma + (128 - v) * 0.813);
            d[3 * x + 2] = to_byte((u - 128) * 2.018 + luma);
        }
    }
}

void plain_rgb_to_yuyv(const uint8_t* in, uint8_t* out, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = in + static_cast<size_t>(y) * width * 3;
        uint8_t* d = out + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x < width; ++x) {
            const int r = s[3 * x];
            const int g = s[3 * x + 1];
            const int b = s[3 * x + 2];
            d[2 * x] = static_cast<uint8_t>((1052 * r + 2064 * g + 401 * b + 65536) >> 12);
            d[2 * x + 1] =
                static_cast<uint8_t>((x & 1) == 0 ? (-606 * r - 1191 * g + 1798 * b + 524288) >> 12
                                                  : (1798 * r - 1507 * g - 290 * b + 524288) >> 12);
        }
    }
}

void run_plain(benchmark::State& state, const ColourCase& c, const FrameSize& size) {
    const bool toRgb = c.input == fmt::u_1x16;
    std::vector<uint8_t> in(static_cast<size_t>(size.width) * size.height * (toRgb ? 2 : 3));
    std::vector<uint8_t> out(static_cast<size_t>(size.width) * size.height * (toRgb ? 3 : 2));
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        if (toRgb) {
            plain_yuyv_to_rgb(in.data(), out.data(), size.width, size.height);
        } else {
            plain_rgb_to_yuyv(in.data(), out.data(), size.width, size.height);
        }
        benchmark::DoNotOptimize(out.data());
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
    for (const ColourCase& c : kColourSteps) {
        for (const FrameSize& size : kSizes) {
            const std::string name = std::string(c.step) + "_" + std::to_string(size.width) + "x" +
                                     std::to_string(size.height);
            benchmark::RegisterBenchmark((name + kReference).c_str(), run_plain, c, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + kOurs).c_str(), run_step, c, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter(
        {kOurs, kReference, "frames per second", "pixworks", "reference", 26, 1, 2,
         "(references: libjpeg-turbo's own decode to RGB for cjreadf_decode; a plain per-pixel "
         "loop for crgb and cyuv)\n"},
        PairSummaryReporter::counter("frames/s"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
