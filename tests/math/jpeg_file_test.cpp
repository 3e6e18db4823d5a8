/*
 * Exercises the JPEG reader and writer through real files in a temporary directory that is made
 * for each test and removed after it. Most tests write an image with write_JPEG_file, or damage
 * the bytes of a valid one, and then check what read_JPEG_file returns. Success is 1 and hands the
 * caller a buffer to release with delete[]; failure is 0, with a message on standard error and the
 * outputs left as they were. Files the writer under test does not produce, the progressive ones,
 * are made with libjpeg directly.
 */
#include "jpeg_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Smooth gradients with a soft diagonal wave: JPEG keeps such content close.
Bytes synthetic_image(unsigned width, unsigned height, int channels) {
    Bytes pixels(static_cast<size_t>(width) * height * channels);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The largest value is 40 + 139 + 39 + 20 + 5 = 243, so the cast to a byte below
                // never wraps. A wrap would put a sharp edge into the image and break the error
                // bounds of the round trip.
                const int value = 40 + (140 * x) / width + (40 * y) / height + 10 * c +
                                  ((x + y) % 16 < 8 ? 5 : 0);
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<unsigned char>(value);
            }
    return pixels;
}

// Offset of the first occurrence of the marker 0xFF `code`, or npos.
size_t find_marker(const Bytes& file, unsigned char code) {
    // Written as i + 1 < size because size - 1 would wrap round for an empty file. The search
    // knows nothing of segments: it takes the first matching pair of bytes wherever it stands.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    return std::string::npos;
}

class JpegFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path() / "jpeg_file_test_XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs the writable buffer of the string,
        // which afterwards holds the real directory name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static Bytes load(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // Stream buffer iterators take the bytes as they are, without skipping whitespace. A file
        // that cannot be opened gives an empty vector.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void store(const std::string& file, const Bytes& bytes) {
        // Opening truncates an existing file, so a test can reuse one name for many cases without
        // old bytes remaining.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Writes a small valid RGB JPEG and returns its bytes.
    Bytes valid_jpeg(unsigned width = 16, unsigned height = 16) {
        const std::string file = path("valid.jpg");
        const Bytes pixels = synthetic_image(width, height, 3);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(write_JPEG_file(file.c_str(), 90, width, height, true, pixels.data()), 1);
        return load(file);
    }

    // Reads `file` and expects a failure that leaves the out-parameters alone.
    static void expect_read_fails(const std::string& file) {
        // Negative sizes are values that no successful read would set, so any write to them shows.
        int width = -7, height = -9;
        unsigned char sentinel = 0;
        // A pointer to a local byte shows whether the reader replaced or cleared the caller's
        // pointer. The byte is not heap memory, so a failing read must not release it either.
        unsigned char* buffer = &sentinel;
        testing::internal::CaptureStderr();
        const int result = read_JPEG_file(file.c_str(), width, height, buffer);
        // Ends the capture before the checks. GoogleTest allows one capture of standard error at a
        // time, so callers must not have one open when they call this helper.
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -9);
        EXPECT_EQ(buffer, &sentinel);
        EXPECT_FALSE(message.empty()) << "a failure is explained on standard error";
    }

    fs::path dir_;
};

TEST_F(JpegFileTest, RoundTripDecodesCloseToTheSource) {
    struct Case {
        const char* name;
        unsigned width, height;
        bool rgb;
        int quality;
        // Bound on the absolute error averaged over all decoded samples, three per pixel even for
        // a grey source.
        double mean_tolerance;
    };
    const Case cases[] = {
        {"odd-sized RGB at quality 100", 37, 23, true, 100, 2.0},
        {"odd-sized grey at quality 100", 41, 17, false, 100, 2.0},
        {"single RGB pixel", 1, 1, true, 100, 3.0},
        {"one grey row", 53, 1, false, 100, 3.0},
        {"VGA RGB frame at quality 75", 640, 480, true, 75, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = c.rgb ? 3 : 1;
        const Bytes source = synthetic_image(c.width, c.height, channels);
        const std::string file = path("round_trip.jpg");
        ASSERT_EQ(write_JPEG_file(file.c_str(), c.quality, c.width, c.height, c.rgb, source.data()),
                  1);

        int width = 0, height = 0;
        unsigned char* buffer = nullptr;
        ASSERT_EQ(read_JPEG_file(file.c_str(), width, height, buffer), 1);
        // Takes ownership at once, so the fatal checks below can leave the test without leaking
        // the pixels.
        const std::unique_ptr<unsigned char[]> owned(buffer);
        ASSERT_EQ(width, static_cast<int>(c.width));
        ASSERT_EQ(height, static_cast<int>(c.height));

        double error_sum = 0;
        int worst = 0;
        const size_t pixel_count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < pixel_count; ++i)
            for (int k = 0; k < 3; ++k) {
                // The decoded image has three channels whatever the source had. For pixel 5,
                // samples 15 to 17 are compared with source[15] to source[17] for RGB, and all
                // three with source[5] for grey.
                const int expected = source[i * channels + (c.rgb ? k : 0)];
                const int error = std::abs(buffer[3 * i + k] - expected);
                error_sum += error;
                worst = std::max(worst, error);
            }
        // The 37 x 23 case has 851 pixels and 2553 samples, so a mean of 2.0 allows a total error
        // of 5106. The separate bound on the worst sample catches a local fault that such a mean
        // would hide.
        EXPECT_LE(error_sum / (3.0 * pixel_count), c.mean_tolerance);
        EXPECT_LE(worst, 24) << "largest error";
        if (!c.rgb) {
            for (size_t i = 0; i < pixel_count; ++i) {
                EXPECT_LE(std::abs(buffer[3 * i] - buffer[3 * i + 1]), 2)
                    << "grey decodes with R = G = B";
                EXPECT_LE(std::abs(buffer[3 * i] - buffer[3 * i + 2]), 2)
                    << "grey decodes with R = G = B";
            }
        }
    }
}

TEST_F(JpegFileTest, TopLeftPixelComesFirstAsRedGreenBlue) {
    Bytes source(8 * 8 * 3, 128);
    for (int i = 0; i < 4; ++i)  // a 2x2 saturated red corner keeps its colour through 4:2:0
        for (int j = 0; j < 4; ++j) {
            // Row i counts from the top: i = 1, j = 2 is pixel 10 and starts at byte 30.
            unsigned char* px = &source[(i * 8 + j) * 3];
            px[0] = 250, px[1] = 10, px[2] = 10;
        }
    const std::string file = path("corner.jpg");
    ASSERT_EQ(write_JPEG_file(file.c_str(), 100, 8, 8, true, source.data()), 1);
    int width = 0, height = 0;
    unsigned char* buffer = nullptr;
    ASSERT_EQ(read_JPEG_file(file.c_str(), width, height, buffer), 1);
    const std::unique_ptr<unsigned char[]> owned(buffer);
    // These bounds tell the wrong layouts apart: with blue first this sample would be near 10, and
    // with the bottom row first it would be near 128.
    EXPECT_GT(buffer[0], 200);
    EXPECT_LT(buffer[1], 60);
    EXPECT_LT(buffer[2], 60);
    EXPECT_NEAR(buffer[(8 * 8 - 1) * 3], 128, 12) << "the bottom-right pixel stays grey";
}

TEST_F(JpegFileTest, ReadingMissingFileNamesItOnStandardError) {
    const std::string file = path("absent.jpg");
    expect_read_fails(file);
    // The helper has checked the failure itself; the second read is there to compare the exact
    // text of the message.
    testing::internal::CaptureStderr();
    int width = 0, height = 0;
    unsigned char* buffer = nullptr;
    read_JPEG_file(file.c_str(), width, height, buffer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open " + file + "\n");
}

TEST_F(JpegFileTest, BrokenFilesFailWithoutTouchingTheOutputs) {
    const Bytes valid = valid_jpeg(64, 48);
    const size_t sof = find_marker(valid, 0xC0);
    // Fatal because the offset is used as an index below, and npos would reach far outside the
    // file.
    ASSERT_NE(sof, std::string::npos);
    const size_t scan = find_marker(valid, 0xDA);
    ASSERT_NE(scan, std::string::npos);

    // SOF0 layout after the marker: length (2), precision (1), height (2), width (2).
    auto with_size = [&](unsigned width, unsigned height) {
        Bytes patched = valid;
        // sof is the offset of the 0xFF byte, so the length is at +2, the precision at +4, the
        // height at +5 and the width at +7, high byte first. 65000 is 0xFDE8 and is stored as
        // 0xFD, 0xE8.
        patched[sof + 5] = static_cast<unsigned char>(height >> 8),
                      patched[sof + 6] = height & 0xFF;
        patched[sof + 7] = static_cast<unsigned char>(width >> 8), patched[sof + 8] = width & 0xFF;
        return patched;
    };
    Bytes corrupt_marker = valid;
    corrupt_marker[sof + 1] = 0xCF;  // a coding process the library does not implement
    Bytes garbage_scan = valid;
    // The header of a scan with three components is 2 + 1 + 3 * 2 + 3 = 12 bytes after the marker,
    // so this overwrites all of it, length included, and leaves the marker itself intact.
    for (size_t i = scan + 2; i < scan + 14; ++i) garbage_scan[i] = 0xFF;

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"text, not a JPEG", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"cut inside the header", Bytes(valid.begin(), valid.begin() + 40)},
        {"cut before the scan", Bytes(valid.begin(), valid.begin() + scan)},
        {"cut in the middle of the pixel data",
         Bytes(valid.begin(), valid.begin() + (scan + valid.size()) / 2)},
        {"absurd size 65000 x 65000", with_size(65000, 65000)},
        {"largest size 65500 x 65500", with_size(65500, 65500)},
        {"wide image without its data", with_size(60000, 48)},
        {"zero width", with_size(0, 48)},
        {"zero height", with_size(64, 0)},
        {"unsupported coding process", corrupt_marker},
        {"broken scan header", garbage_scan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("broken.jpg");
        store(file, c.bytes);
        // Each damaged file must fail in the same way, whether the fault shows in the header or
        // only after decoding of the pixels has begun.
        expect_read_fails(file);
    }
}

TEST_F(JpegFileTest, MissingEndMarkerAfterTheLastRowStillReads) {
    const Bytes valid = valid_jpeg(24, 24);
    // Makes sure that the last two bytes are the end marker, so that cutting them off below
    // removes no pixel data.
    ASSERT_EQ(valid[valid.size() - 2], 0xFF);
    ASSERT_EQ(valid[valid.size() - 1], 0xD9);
    const std::string file = path("no_eoi.jpg");
    store(file, Bytes(valid.begin(), valid.end() - 2));
    int width = 0, height = 0;
    unsigned char* buffer = nullptr;
    // Captured only to keep the test output quiet. Whether the reader warns about the missing
    // marker is left open, so the text is dropped.
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_JPEG_file(file.c_str(), width, height, buffer), 1);
    testing::internal::GetCapturedStderr();
    delete[] buffer;
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 24);
}

// Writes a one-component progressive JPEG whose scan script has `scans` scans:
// the DC scan, then every AC coefficient on its own through successive
// approximation (one first scan and `refinements` refinement scans each).
void write_progressive(const std::string& file, int refinements) {
    std::vector<jpeg_scan_info> script;
    // The fields are the component count, the component indices, the first and last coefficient,
    // and the previous and new bit position. The DC scan comes first because libjpeg rejects AC
    // scans that precede it.
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        script.push_back({1, {0}, k, k, 0, refinements});
        // Each refinement adds one lower bit until position 0 is reached. With refinements = 1, a
        // coefficient gets the scans (0, 1) and (1, 0); with 9 it gets ten scans.
        for (int al = refinements; al > 0; --al) script.push_back({1, {0}, k, k, al, al - 1});
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // an error through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    FILE* out = std::fopen(file.c_str(), "wb");
    // A fatal failure here returns from this helper alone; the calling test goes on.
    ASSERT_NE(out, nullptr);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults, which clears the scan script. The library keeps the pointer
    // without copying the entries, so script must live until jpeg_finish_compress.
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&cinfo, TRUE);
    const Bytes pixels = synthetic_image(16, 16, 1);
    for (unsigned y = 0; y < 16; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[y * 16]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // With several scans, much of the output is written only here, so the file must stay open
    // until this call returns.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

TEST_F(JpegFileTest, ProgressiveFilesReadUnlessTheyHoldTooManyScans) {
    const std::string few = path("few_scans.jpg");
    write_progressive(few, 1);  // 1 + 63 * 2 = 127 scans
    int width = 0, height = 0;
    unsigned char* buffer = nullptr;
    ASSERT_EQ(read_JPEG_file(few.c_str(), width, height, buffer), 1);
    delete[] buffer;
    EXPECT_EQ(width, 16);

    const std::string many = path("many_scans.jpg");
    write_progressive(many, 9);  // 1 + 63 * 10 = 631 scans
    // Together the two files place the reader's limit: 127 scans are accepted and 631 are refused.
    expect_read_fails(many);
}

TEST_F(JpegFileTest, WriterRefusesBadRequestsWithoutEndingTheProcess) {
    const Bytes pixels = synthetic_image(8, 8, 3);
    struct Case {
        const char* name;
        std::string file;
        unsigned width, height;
        const unsigned char* src;
    };
    const Case cases[] = {
        {"directory that does not exist", path("missing/dir/out.jpg"), 8, 8, pixels.data()},
        {"zero width", path("zero_width.jpg"), 0, 8, pixels.data()},
        {"zero height", path("zero_height.jpg"), 8, 0, pixels.data()},
        {"width above the JPEG limit", path("too_wide.jpg"), 70000, 1, pixels.data()},
        {"no pixels", path("no_pixels.jpg"), 8, 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(write_JPEG_file(c.file.c_str(), 90, c.width, c.height, true, c.src), 0);
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
        // Holds for invalid sizes and missing pixels too, so the writer must check its arguments
        // before it opens the output.
        EXPECT_FALSE(fs::exists(c.file)) << "a refused request creates no file";
    }
    testing::internal::CaptureStderr();
    write_JPEG_file(cases[0].file.c_str(), 90, 8, 8, true, pixels.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open " + cases[0].file + "\n");
}

TEST_F(JpegFileTest, WriteErrorOnAFullDeviceIsReportedAsFailure) {
    // Opening this Linux device succeeds but writing to it fails for lack of space. Output through
    // stdio is buffered, so such an error may show only on a flush or on closing.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const Bytes pixels = synthetic_image(256, 256, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_JPEG_file("/dev/full", 100, 256, 256, true, pixels.data()), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST_F(JpegFileTest, LowQualityStillWritesBaselineWithEightBitTables) {
    const Bytes pixels = synthetic_image(32, 32, 3);
    const std::string file = path("low.jpg");
    // At quality 5 libjpeg scales its standard tables by 5000 / 5 = 1000 percent, so an entry of
    // 99 would become 990 and need 16 bits. Baseline files need it limited to 255.
    ASSERT_EQ(write_JPEG_file(file.c_str(), 5, 32, 32, true, pixels.data()), 1);
    const Bytes bytes = load(file);
    EXPECT_NE(find_marker(bytes, 0xC0), std::string::npos) << "baseline SOF0";
    size_t tables = 0;
    for (size_t at = find_marker(bytes, 0xDB); at != std::string::npos && at + 4 < bytes.size();) {
        const size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
        // The length counts its own two bytes but not the marker, and a table with 8-bit values
        // takes 1 + 64 = 65 bytes. Length 67 thus holds one table and length 132 two, at at + 4
        // and at + 69.
        for (size_t t = at + 4; t < at + 2 + length; t += 65) {
            // The high four bits of a table's first byte give its precision: 0 for 8-bit values
            // and 1 for 16-bit ones.
            EXPECT_EQ(bytes[t] >> 4, 0) << "8-bit quantisation values";
            ++tables;
        }
        const Bytes rest(bytes.begin() + static_cast<long>(at + 2 + length), bytes.end());
        const size_t next = find_marker(rest, 0xDB);
        // next counts from the start of rest, so the length of what was skipped is added back: at
        // = 20 and length = 67 with next = 0 continue at 89.
        at = next == std::string::npos ? next : at + 2 + length + next;
    }
    // One table for luminance and one for chrominance. The count also proves that the loop above
    // ran and checked something.
    EXPECT_EQ(tables, 2u);
}

}  // namespace
