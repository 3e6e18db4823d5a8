// ccap1 on the synthetic capture source: the latency of a frame from the
// source's hand-over to the item leaving the step, and the frames dropped,
// for 640 x 480 YUY2 and motion-JPEG frames at 30 and 60 frames per second;
// then the motion-JPEG decode into the step's texture beside libjpeg-turbo's
// own decode of the same frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture_rig.h"
#include "capture_test_frames.h"
#include "handles.h"
#include "jpeg_yuyv.h"
#include "time_count.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The end of the chain: notes when each item left the step and the frame it
// carries.
class LatencySink : public cChain {
public:
    LatencySink(const TestCaptureSource& captureSource, bool jpegFrames)
        : source(captureSource), jpeg(jpegFrames) {}

    void put(psv& item) override {
        int64_t now = time_count();
        if (!item.isFound("handle")) return;
        const cArray* pixels = getPhA(static_cast<uint32_t>(item["handle"].rInt()));
        int carried = test_frame_index(*pixels, jpeg);
        int period = jpeg ? kJpegIndexPeriod : 256;
        for (int index = source.delivered() - 1; index >= 0; --index) {
            if (index % period != carried) continue;
            latencies.push_back(now - source.deliveredAt(index));
            break;
        }
    }

    const TestCaptureSource& source;
    bool jpeg;
    std::vector<int64_t> latencies;
};

// Standard output to /dev/null while it lives (the step prints a line per
// motion-JPEG frame).
class QuietOutput {
public:
    QuietOutput() : saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved;
};

void BM_CaptureLatency(benchmark::State& state) {
    const bool jpeg = state.range(0) != 0;
    const int fps = static_cast<int>(state.range(1));
    const int frames = fps + fps / 2;  // a second and a half
    harness_pool();
    TestCaptureSettings settings;
    settings.framesPerSecond = fps;
    if (jpeg)
        settings.frameMaker = [](int index, int w, int h, bool) {
            return mjpeg_camera_frame(index, w, h);
        };
    for (auto _ : state) {
        auto source = TestCaptureSource::make(settings);
        CPUCap1 step([source] { return source->makeBackend(); });
        LatencySink sink(*source, jpeg);
        step.setNext(&sink);
        uint64_t dropped = 0;
        {
            QuietOutput quiet;
            psv header = capture_header(kWidth, kHeight, frames, jpeg);
            step.put(header);
            psv stage = stage_item();
            int calls = 0;
            while (event_type(stage) == CT_DATA && calls++ < 4 * frames) step.put(stage);
            dropped = step.framesDropped();
            step.put(stage);
        }
        std::vector<int64_t>& l = sink.latencies;
        std::sort(l.begin(), l.end());
        double mean = 0;
        for (int64_t value : l) mean += static_cast<double>(value);
        mean = l.empty() ? 0 : mean / l.size();
        state.counters["frames"] = static_cast<double>(source->delivered());
        state.counters["dropped"] = static_cast<double>(dropped);
        state.counters["latency_mean_ms"] = mean / 1000;
        state.counters["latency_p99_ms"] = l.empty() ? 0 : l[l.size() * 99 / 100] / 1000.0;
        state.counters["period_ms"] = 1000.0 / fps;
    }
}
BENCHMARK(BM_CaptureLatency)
    ->ArgNames({"jpeg", "fps"})
    ->Args({0, 30})
    ->Args({0, 60})
    ->Args({1, 30})
    ->Args({1, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libjpeg-turbo's own decode of the frame to RGB scanlines, defaults untouched.
void libjpeg_decode(const std::vector<uint8_t>& frame, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, frame.data(), static_cast<unsigned long>(frame.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    rgb.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height *
               cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// ccap1's work on one motion-JPEG frame: decode_jpeg_yuyv_into the step's
// u_1x16 texture; beside libjpeg-turbo's decode, alternating.
void BM_MjpegDecodeIntoTexture(benchmark::State& state) {
    std::vector<uint8_t> frame = mjpeg_camera_frame(3, kWidth, kHeight);
    cArray texture(Ushort, kWidth, kHeight, 1);
    std::vector<uint8_t> rgb;
    int64_t ours = 0;
    int64_t reference = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        int64_t start = time_count();
        std::string problem;
        if (!decode_jpeg_yuyv_into(frame.data(), frame.size(), kWidth, kHeight, texture.getOffset(0, 0, 0),
                                   size_t{2} * kWidth, problem))
            state.SkipWithError(problem.c_str());
        int64_t middle = time_count();
        libjpeg_decode(frame, rgb);
        int64_t end = time_count();
        ours += middle - start;
        reference += end - middle;
        ++rounds;
        benchmark::DoNotOptimize(texture.getOffset(0, 0, 0));
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["ours_ms"] = ours / 1000.0 / rounds;
    state.counters["libjpeg_ms"] = reference / 1000.0 / rounds;
    state.counters["ours_per_libjpeg"] = static_cast<double>(ours) / static_cast<double>(reference);
    state.counters["frame_kB"] = frame.size() / 1000.0;
}
BENCHMARK(BM_MjpegDecodeIntoTexture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
