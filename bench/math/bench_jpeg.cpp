// JPEG file decode and encode through read_JPEG_file / write_JPEG_file, each
// next to the same work done with libjpeg-turbo's API called plainly (stdio
// source and destination, rows straight into or out of the caller's buffer).
// Pairs: a 2048 x 2048 RGB texture atlas at quality 100 and a 640 x 480 frame
// at quality 75. Files live in a temporary directory (page cache). After the
// usual table, a summary prints ours next to the reference with the ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "jpeg_file.h"
#include "pair_summary.h"

namespace {

// One benchmark case. The benchmark functions receive its index in kCases, and both encoders take
// the same size and quality from it.
struct ImageCase {
    unsigned width;
    unsigned height;
    int quality;
};

// The widths must differ, because encoded_file names its files by width alone: two cases of equal
// width would share one input file.
const ImageCase kCases[] = {{2048, 2048, 100}, {640, 480, 75}};

// Packed RGB, row by row without padding. The seed is fixed, so the same size gives the same bytes
// and both encoders compress identical pixels.
std::vector<unsigned char> synthetic_rgb(unsigned width, unsigned height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    unsigned noise = 12345;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                // Unsigned arithmetic wraps on overflow, as this generator needs. The sum below
                // takes bits 16 to 19, since the lowest bits of such a generator repeat quickly.
                noise = noise * 1103515245u + 12345u;
                // The cast below keeps the value modulo 256. At x = y = 2047, c = 2 the terms are
                // 511 + 191 + up to 15 = 717 at most, stored as 205, so the large picture has
                // sawtooth edges; the 640 x 480 one peaks at 159 + 44 + 15 = 218 and does not
                // wrap.
                const unsigned value = (x * (2 + c)) / 16 + (y * 3) / 32 + ((noise >> 16) & 15);
                pixels[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(value);
            }
    return pixels;
}

// Temporary directory of the run, removed at exit.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "bench_jpeg_XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // path can be taken from pattern only afterwards.
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

std::string scratch_file(const std::string& name) {
    // Created by the first call and shared by the later ones, so both encoders write to the same
    // file system.
    static const ScratchDir dir;
    return (dir.path / name).string();
}

// Encoded input for the decode benchmarks, written once per case.
const std::string& encoded_file(size_t index) {
    // An empty entry means not written yet. The array is static, so the returned references stay
    // valid between benchmarks.
    static std::string files[std::size(kCases)];
    const ImageCase& c = kCases[index];
    std::string& file = files[index];
    if (file.empty()) {
        file = scratch_file("input_" + std::to_string(c.width) + ".jpg");
        const auto pixels = synthetic_rgb(c.width, c.height);
        if (!write_JPEG_file(file.c_str(), c.quality, c.width, c.height, true, pixels.data()))
            std::abort();
    }
    return file;
}

bool plain_libjpeg_decode(const char* name, std::unique_ptr<unsigned char[]>& out) {
    FILE* file = std::fopen(name, "rb");
    if (!file) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_decompress, which can already report
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Must stand between jpeg_read_header, which sets a default here, and jpeg_start_decompress,
    // which acts on it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // The output size is valid only after jpeg_start_decompress. A width of 2048 gives rows of
    // 6144 bytes.
    const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 3;
    // Plain new[] leaves the bytes uninitialised; std::make_unique would zero them first and add
    // that to the timed work.
    out.reset(new unsigned char[row_bytes * cinfo.output_height]);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
    // row's address.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.get() + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

bool plain_libjpeg_encode(const char* name, const ImageCase& c, const unsigned char* src) {
    FILE* file = std::fopen(name, "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = c.width;
    cinfo.image_height = c.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and resets the quantisation tables, so jpeg_set_quality
    // has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, c.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t row_bytes = static_cast<size_t>(c.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(src + cinfo.next_scanline * row_bytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out the remaining compressed data, so it must precede fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes stdio's buffer, so a late write error shows up here and counts as a failed
    // encode.
    return std::fclose(file) == 0;
}

void set_pixel_rate(benchmark::State& state, const ImageCase& c) {
    // Widened before multiplying: at 4194304 pixels per picture, 1024 iterations already reach
    // 2^32.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c.width * c.height);
}

void decode_read_JPEG_file(benchmark::State& state, size_t index) {
    const ImageCase& c = kCases[index];
    // Fetched before the loop, so that creating the input on first use is not timed.
    const std::string& file = encoded_file(index);
    for (auto _ : state) {
        int width = 0, height = 0;
        unsigned char* buffer = nullptr;
        if (!read_JPEG_file(file.c_str(), width, height, buffer))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer);
        // The caller owns the buffer. Freeing it inside the loop matches the reference, whose
        // unique_ptr also releases its pixels in every iteration.
        delete[] buffer;
    }
    set_pixel_rate(state, c);
}

void decode_plain_libjpeg(benchmark::State& state, size_t index) {
    const ImageCase& c = kCases[index];
    const std::string& file = encoded_file(index);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels;
        if (!plain_libjpeg_decode(file.c_str(), pixels)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.get());
    }
    set_pixel_rate(state, c);
}

void encode_write_JPEG_file(benchmark::State& state, size_t index) {
    const ImageCase& c = kCases[index];
    const auto pixels = synthetic_rgb(c.width, c.height);
    const std::string file = scratch_file("ours.jpg");
    for (auto _ : state)
        if (!write_JPEG_file(file.c_str(), c.quality, c.width, c.height, true, pixels.data()))
            state.SkipWithError("write failed");
    set_pixel_rate(state, c);
}

void encode_plain_libjpeg(benchmark::State& state, size_t index) {
    const ImageCase& c = kCases[index];
    const auto pixels = synthetic_rgb(c.width, c.height);
    const std::string file = scratch_file("plain.jpg");
    for (auto _ : state)
        if (!plain_libjpeg_encode(file.c_str(), c, pixels.data()))
            state.SkipWithError("encode failed");
    set_pixel_rate(state, c);
}

constexpr const char* kOurs = "/ours";
// main passes these same suffixes to the reporter, so the two names of a pair must be equal up to
// them.
constexpr const char* kReference = "/plain_libjpeg_turbo";

// Benchmarks are named "<operation>_<size>_q<quality>" plus kOurs or
// kReference, each measurement registered right after its reference.
void register_pairs() {
    for (size_t index = 0; index < std::size(kCases); ++index) {
        const ImageCase& c = kCases[index];
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
                                 std::to_string(c.quality);
        benchmark::RegisterBenchmark(("decode_" + size + kReference).c_str(), decode_plain_libjpeg,
                                     index)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode_" + size + kOurs).c_str(), decode_read_JPEG_file,
                                     index)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encode_" + size + kReference).c_str(), encode_plain_libjpeg,
                                     index)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("encode_" + size + kOurs).c_str(), encode_write_JPEG_file,
                                     index)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is reported and
    // ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter({kOurs, kReference, "pair (CPU ms per call)", "ours", "libjpeg-turbo",
                                  28, 3, 3, nullptr},
                                 PairSummaryReporter::cpuTime());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
