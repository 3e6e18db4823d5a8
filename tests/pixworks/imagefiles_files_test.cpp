// Image files by name: the numbered names, the PPM reader and writer, the
// JPEG writer's selection by name, and JPEG frames decoded from memory into
// YUYV16 checked against libjpeg-turbo's own planes.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "imagefiles_support.h"
#include "jpeg_file.h"
#include "filter_support.h"
#include "jpeg_in_memory.h"
#include "pixworks/io/image_file_reader.h"
#include "pixworks/io/image_file_writer.h"
#include "pixworks/io/jpeg_yuyv.h"
#include "pixworks/io/step_file_number.h"
#include "pixworks/io/whole_file.h"

namespace {

// The starting values are ones that no test expects from a successful read: a width or height
// still at -7 afterwards shows that the reader left its outputs alone.
struct CapturedRead {
    int result = -1;
    int width = -7;
    int height = -7;
    std::unique_ptr<unsigned char[]> buffer;
    std::string output;
};

using Reader = int (*)(const char*, int*, int*, unsigned char**);

CapturedRead read_with(Reader reader, const std::string& path) {
    CapturedRead read;
    unsigned char* buffer = nullptr;
    testing::internal::CaptureStdout();
    read.result = reader(path.c_str(), &read.width, &read.height, &buffer);
    read.output = testing::internal::GetCapturedStdout();
    // Takes ownership and later frees with delete[], so a reader must hand out memory from new[].
    // A reader that fails without touching the pointer leaves null here.
    read.buffer.reset(buffer);
    return read;
}

std::vector<uint8_t> bytes_of(const CapturedRead& read, size_t count) {
    // The caller vouches for count: the buffer carries no length, so the read must have succeeded
    // and have produced at least that many bytes.
    return std::vector<uint8_t>(read.buffer.get(), read.buffer.get() + count);
}

int count_of(const std::string& text, const std::string& part) {
    int found = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The planes of a JPEG file at their stored sampling, read with libjpeg-turbo's
// raw data interface: the reference for the YUYV16 words.
struct RawPlanes {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> planes;
    std::vector<int> strides;
    std::vector<int> h;  // sampling factors
    std::vector<int> v;
    uint8_t at(int component, int x, int y) const {
        return planes[component][y * strides[component] + x];
    }
    // The stored sample of `component` that covers pixel (x, y).
    uint8_t covering(int component, int x, int y) const {
        // Scales a luma position down by the ratio of the sampling factors, multiplying first so
        // that the division loses nothing early. With luma 2 and chroma 1, pixel x = 5 is covered
        // by chroma sample 5 * 1 / 2 = 2; with equal factors the position is unchanged.
        return at(component, x * h[component] / h[0], y * v[component] / v[0]);
    }
};

// The manager has to stay the first member: the error handler receives a pointer to it and casts
// that back to the whole struct to reach the jump buffer.
struct ReferenceTrap {
    jpeg_error_mgr manager;
    jmp_buf back;
};

RawPlanes raw_planes(const std::string& bytes) {
    RawPlanes raw;
    jpeg_decompress_struct cinfo;
    ReferenceTrap trap;
    cinfo.err = jpeg_std_error(&trap.manager);
    // The library's own error_exit ends the process. This one jumps back to the setjmp below, so
    // an undecodable reference becomes a failed test and the run goes on.
    trap.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<ReferenceTrap*>(c->err)->back, 1);
    };
    if (setjmp(trap.back)) {
        jpeg_destroy_decompress(&cinfo);
        ADD_FAILURE() << "the reference decoder failed";
        return raw;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Has to be set after the header is read, which resets the decoding parameters, and before
    // decompression starts. It makes the library deliver each component as stored, with no
    // upsampling and no colour conversion.
    cinfo.raw_data_out = TRUE;
    jpeg_start_decompress(&cinfo);
    raw.width = static_cast<int>(cinfo.output_width);
    raw.height = static_cast<int>(cinfo.output_height);
    const int components = cinfo.num_components;
    // A raw read delivers one full row of MCUs at a time. For 4:2:0 that is 2 * 8 = 16 luma rows
    // together with 8 rows of each chroma plane.
    const int rowsPerCall = cinfo.max_v_samp_factor * DCTSIZE;
    std::vector<int> planeRows(components);
    for (int c = 0; c < components; ++c) {
        jpeg_component_info& info = cinfo.comp_info[c];
        // Rows are stored in whole 8-sample blocks, so a 13-pixel luma row takes 16 bytes. This is
        // why the planes are addressed by stride and not by width.
        raw.strides.push_back(static_cast<int>(info.width_in_blocks) * DCTSIZE);
        raw.h.push_back(info.h_samp_factor);
        raw.v.push_back(info.v_samp_factor);
        // Adds v_samp_factor spare block rows, because the final read covers a full MCU row even
        // where the image ends earlier. At height 35 in 4:2:0 the luma has 5 block rows, so the
        // plane gets (5 + 2) * 8 = 56 rows, while three reads of 16 cover 48.
        planeRows[c] = (static_cast<int>(info.height_in_blocks) + info.v_samp_factor) * DCTSIZE;
        raw.planes.emplace_back(static_cast<size_t>(raw.strides[c]) * planeRows[c]);
    }
    // jpeg_read_raw_data itself advances output_scanline, by 16 lines at a time for 4:2:0, so a
    // height of 35 takes three calls.
    for (int call = 0; cinfo.output_scanline < cinfo.output_height; ++call) {
        // The library wants an array of components, each an array of row pointers. These vectors
        // own the pointer arrays and must outlive the read below.
        std::vector<std::vector<JSAMPROW>> rows(components);
        std::vector<JSAMPARRAY> arrays(components);
        for (int c = 0; c < components; ++c) {
            const int rowsHere = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
            for (int r = 0; r < rowsHere; ++r) {
                // Limits the row to the plane, so no pointer handed to the library can lie past
                // its end.
                const int row = std::min(call * rowsHere + r, planeRows[c] - 1);
                rows[c].push_back(raw.planes[c].data() + static_cast<size_t>(row) * raw.strides[c]);
            }
            arrays[c] = rows[c].data();
        }
        jpeg_read_raw_data(&cinfo, arrays.data(), rowsPerCall);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return raw;
}

// A YCbCr JPEG of RGB pixels whose luma is sampled h x v times as densely as
// its chroma, baseline or progressive.
std::string sampled_jpeg(int width, int height, const std::vector<uint8_t>& rgb, int h, int v,
                         bool progressive) {
    JpegEncoding how;
    how.lumaH = h;
    how.lumaV = v;
    how.progressive = progressive;
    return encode_jpeg(rgb.data(), width, height, how);
}

// A grey (one-component) JPEG of the pixels.
std::string grey_jpeg(int width, int height, const std::vector<uint8_t>& grey) {
    JpegEncoding how;
    how.components = 1;
    how.colorSpace = JCS_GRAYSCALE;
    return encode_jpeg(grey.data(), width, height, how);
}

// The file without its Huffman table segments, as motion-JPEG frames come.
std::string without_huffman_tables(const std::string& jpeg) {
    // The first two bytes are the start-of-image marker, which has no length field and is copied
    // as it stands.
    std::string out = jpeg.substr(0, 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
        // Stops at the start of scan, where compressed data follows that cannot be walked by
        // segment lengths. The rest is copied whole, so tables between the scans of a progressive
        // file would stay; the callers strip baseline files.
        if (marker == 0xDA) break;
        const size_t length =
            (static_cast<uint8_t>(jpeg[at + 2]) << 8) | static_cast<uint8_t>(jpeg[at + 3]);
        // The length counts its own two bytes but not the two marker bytes, so a whole segment is
        // 2 + length bytes. Leaving one out needs no other change, as segments hold no offsets to
        // each other.
        if (marker != 0xC4) out += jpeg.substr(at, 2 + length);
        at += 2 + length;
    }
    return out + jpeg.substr(at);
}

// A full-range JPEG sample in the video range of YUYV16 frames.
int video_luma(int y) { return static_cast<int>(std::lround(16 + y * 219.0 / 255.0)); }
// Narrows 0 to 255 to 16 to 240 around an unchanged middle: 128 stays 128, 0 gives 128 - 112.4,
// rounded to 16, and 255 gives 128 + 111.6, rounded to 240.
int video_chroma(int c) { return static_cast<int>(std::lround(128 + (c - 128) * 224.0 / 255.0)); }

// Checks the YUYV16 words of a decode against the stored planes: Y of the
// pixel, Cb of the 2 x 2 block at even x and Cr at odd x, in video range.
void expect_words_match_planes(const CapturedRead& read, const RawPlanes& raw) {
    // The sizes are checked first because the loops index the buffer by the reference's size; on a
    // mismatch they could run past its end.
    ASSERT_EQ(read.width, raw.width);
    ASSERT_EQ(read.height, raw.height);
    const unsigned char* words = read.buffer.get();
    for (int y = 0; y < raw.height; ++y) {
        for (int x = 0; x < raw.width; ++x) {
            const unsigned char* word = words + 2 * (static_cast<size_t>(y) * raw.width + x);
            ASSERT_EQ(word[0], video_luma(raw.at(0, x, y))) << "Y at " << x << "," << y;
            // Halving both coordinates suits only files whose chroma is stored at half density
            // both ways. expect_block_means below handles the other samplings.
            ASSERT_EQ(word[1], video_chroma(raw.at((x & 1) ? 2 : 1, x >> 1, y >> 1)))
                << "chroma at " << x << "," << y;
        }
    }
}

}  // namespace

TEST(StepFileNumber, CountsTheDigitsOfTheWholeNameAndReportsRunningOut) {
    struct Case {
        const char* name;
        const char* before;
        long long steps;
        const char* after;
        bool ranOut;
    };
    // A number wraps within its own digits, and the overflow moves to the next number on the left.
    // In "a1b9" the 9 becomes 0 and the 1 becomes 2, so nothing ran out; in "a9b9" both wrap and
    // the call reports it. Going down, 05 - 7 is -2, which wraps to 98. Adding 2000000000 to four
    // digits leaves them unchanged, as it is a multiple of 10000, yet still counts as running out.
    const Case cases[] = {
        {"up across a carry", "img0099.jpg", 1, "img0100.jpg", false},
        {"down across a borrow", "img0100.jpg", -1, "img0099.jpg", false},
        {"default names", "default0009.jpg", 1, "default0010.jpg", false},
        {"last digit wraps up", "img9.jpg", 1, "img0.jpg", true},
        {"last digit wraps down", "img0.jpg", -1, "img9.jpg", true},
        {"directory number when the file part has none", "run2/img.jpg", 1, "run3/img.jpg", false},
        {"carry runs into the number to the left", "a1b9", 1, "a2b0", false},
        {"all numbers run out", "a9b9", 1, "a0b0", true},
        {"no digit", "img.jpg", 1, "img.jpg", true},
        {"empty name", "", 1, "", true},
        {"several steps at once", "img0098.jpg", 3, "img0101.jpg", false},
        {"running out midway stays reported", "img98.jpg", 3, "img01.jpg", true},
        {"several steps down past zero", "img05.jpg", -7, "img98.jpg", true},
        {"a huge step takes no time", "img0000.jpg", 2000000000, "img0000.jpg", true},
        {"a huge step that fits", "img0000000000.jpg", 2000000000, "img2000000000.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.before;
        // The name is changed in place even when the result is true, so a caller must look at the
        // result before using the new name.
        EXPECT_EQ(stepFileNumber(name, c.steps), c.ranOut);
        EXPECT_EQ(name, c.after);
    }
}

TEST(StepFileNumber, ZeroStepsAreRefused) {
    std::string name = "img0.jpg";
    // The exception is a plain C string, so a handler for std::exception would not catch it.
    EXPECT_THROW(stepFileNumber(name, 0), const char*);
    EXPECT_EQ(name, "img0.jpg");
}

TEST(ReadImageFile, ReadsNetpbmFilesAsRgbBytes) {
    ScratchDirectory dir("ppm_read");
    struct Case {
        const char* name;
        std::string bytes;
        int width;
        int height;
        std::vector<uint8_t> rgb;
        int paramsErrorLines;
    };
    // Samples become v * 255 / maxval with the fraction dropped: 7 of 15 gives 119, and 0x8000 of
    // 65535 gives 127. The pixel bytes are built with an explicit length because some are zero,
    // where a plain C string would end. The last number counts the complaint lines a comment in
    // the header causes, even though the read succeeds.
    const Case cases[] = {
        {"P6 at maxval 255 is unchanged",
         "P6\n2 1\n255\n" + std::string("\x01\x02\x03\xfa\xfb\xfc", 6),
         2,
         1,
         {1, 2, 3, 250, 251, 252},
         0},
        {"P6 at maxval 15 is scaled",
         "P6 1 1 15\n" + std::string("\x0f\x07\x00", 3),
         1,
         1,
         {255, 119, 0},
         0},
        {"P5 gives R = G = B",
         "P5\n3 1\n255\n" + std::string("\x00\x80\xff", 3),
         3,
         1,
         {0, 0, 0, 128, 128, 128, 255, 255, 255},
         0},
        {"comment line before the width",
         "P6\n# made by hand\n1 1\n255\n" + std::string("\x09\x08\x07", 3),
         1,
         1,
         {9, 8, 7},
         2},
        {"comments between the numbers",
         "P6 1 # w\n1 # h\n255\n" + std::string("\x04\x05\x06", 3),
         1,
         1,
         {4, 5, 6},
         3},
        {"two-byte samples, most significant first",
         "P5\n2 1\n65535\n" + std::string("\xff\xff\x80\x00", 4),
         2,
         1,
         {255, 255, 255, 127, 127, 127},
         0},
        {"a sample above maxval counts as maxval",
         "P5\n1 1\n100\n" + std::string("\xc8", 1),
         1,
         1,
         {255, 255, 255},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir.path("image.ppm"), c.bytes);
        CapturedRead read = read_with(readImageFile, dir.path("image.ppm"));
        // An ASSERT, because after a failed read there would be no buffer for bytes_of to copy
        // from.
        ASSERT_EQ(read.result, 1) << read.output;
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(bytes_of(read, c.rgb.size()), c.rgb);
        EXPECT_EQ(count_of(read.output, "readppm params error \"readppm params error\"\n"),
                  c.paramsErrorLines);
        EXPECT_NE(read.output.find(" fmt\n"), std::string::npos);
    }
}

// Every sample value (and a few above maxval) of P5 and P6 files at maxvals
// of one and two bytes, against min(v, maxval) * 255 / maxval.
TEST(ReadImageFile, ScalesEverySampleValueOfEveryKind) {
    ScratchDirectory dir("ppm_scale");
    for (long maxval :
         {1L, 2L, 3L, 7L, 100L, 254L, 255L, 256L, 257L, 1000L, 4095L, 32768L, 65534L, 65535L}) {
        // Goes up to three values past maxval, as far as the sample size can hold them: maxval 100
        // is tried up to 103, 254 up to 255, and 255 has nothing above it.
        const long top = std::min(maxval + 3, maxval > 255 ? 65535L : 255L);
        // The list is padded to a multiple of 9, so the same samples fill three rows of either
        // kind. Maxval 1 gives the 5 values 0 to 4, padded to 9: one pixel across in P6 and three
        // in P5.
        std::vector<long> samples;
        for (long v = 0; v <= top; ++v) samples.push_back(v);
        while (samples.size() % 9 != 0) samples.push_back(maxval);
        std::string data;
        for (long v : samples) {
            // The high byte is written first, and only for a maxval above 255, which is where the
            // format changes to two bytes for a sample.
            if (maxval > 255) data += static_cast<char>(v >> 8);
            data += static_cast<char>(v & 0xff);
        }
        const int count = static_cast<int>(samples.size());
        for (int kind : {5, 6}) {
            SCOPED_TRACE("P" + std::to_string(kind) + " maxval " + std::to_string(maxval));
            // Three rows, so that the row loop and the whole-image read are both used.
            const int height = 3;
            const int width = kind == 6 ? count / 9 : count / 3;
            const int used = count;
            const size_t usedBytes = static_cast<size_t>(used) * (maxval > 255 ? 2 : 1);
            write_bytes(dir.path("image.ppm"),
                        "P" + std::to_string(kind) + "\n" + std::to_string(width) + " " +
                            std::to_string(height) + "\n" + std::to_string(maxval) + "\n" +
                            data.substr(0, usedBytes));
            CapturedRead read = read_with(readImageFile, dir.path("image.ppm"));
            ASSERT_EQ(read.result, 1) << read.output;
            for (int i = 0; i < used; ++i) {
                const long v = std::min(samples[i], maxval);
                // The multiplication comes first; v / maxval alone would be 0 for every sample
                // below maxval.
                const auto expected = static_cast<uint8_t>(v * 255 / maxval);
                for (int copy = 0; copy < (kind == 6 ? 1 : 3); ++copy) {
                    // A P6 sample maps to one output byte, while P5 sample i fills the three bytes
                    // from 3 * i on.
                    const int at = kind == 6 ? i : 3 * i + copy;
                    ASSERT_EQ(read.buffer[at], expected) << "sample " << samples[i];
                }
            }
        }
    }
}

TEST(ReadImageFile, RefusesBrokenNetpbmHeadersAndShortFilesLeavingTheOutputsAlone) {
    ScratchDirectory dir("ppm_refused");
    // Two of the sizes fail for different reasons. 100000 x 100000 x 3 is 30 thousand million
    // bytes, more than an int can count. 9000 x 9000 x 3 is 243 million, which an int does hold,
    // so only a comparison with the length of the file can refuse it.
    const std::pair<const char*, std::string> cases[] = {
        {"zero width", "P6\n0 1\n255\n"},
        {"zero height", "P6\n1 0\n255\n"},
        {"maxval 0", "P6\n1 1\n0\n\x01\x02\x03"},
        {"maxval above 65535", "P6\n1 1\n65536\n\x01\x02\x03\x04\x05\x06"},
        {"size beyond any buffer", "P6\n100000 100000\n255\n"},
        {"more pixels announced than the file holds", "P6\n9000 9000\n255\n\x01\x02\x03"},
        {"number too long", "P6\n99999999999999999999 1\n255\n"},
        {"missing maxval", "P6\n1 1\n"},
        {"no blank after maxval", "P6\n1 1\n255"},
        {"letters for a number", "P6\nab 1\n255\n"},
        {"file shorter than its pixels", "P6\n2 2\n255\n\x01\x02\x03\x04\x05"},
        {"two-byte samples cut short", "P5\n2 1\n1000\n\x01\x02\x03"},
        {"ASCII P3 is not read as bytes", "P3\n1 1\n255\n1 2 3\n"},
        {"not an image at all", "hello"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_bytes(dir.path("broken.ppm"), bytes);
        // The reason for a refusal is expected on stderr, which read_with does not capture, so it
        // is collected separately here.
        testing::internal::CaptureStderr();
        CapturedRead read = read_with(readImageFile, dir.path("broken.ppm"));
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.width, -7);
        EXPECT_EQ(read.height, -7);
        EXPECT_EQ(read.buffer, nullptr);
        EXPECT_FALSE(errors.empty()) << "no reason given";
    }
    // A missing file is told apart from a broken one by its own message, printed on stdout.
    CapturedRead missing = read_with(readImageFile, dir.path("none.ppm"));
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.output, "image file not found \"image file not found\"\n");
}

TEST(ReadImageFile, ReadsAFileWithoutNetpbmMagicAsJpeg) {
    ScratchDirectory dir("jpeg_read");
    std::vector<uint8_t> rgb = synthetic_rgb(64, 48);
    // Calls the JPEG writer directly, since writeImageFile would go by the .ppm name and write a
    // PPM. The reader must go by the content.
    ASSERT_EQ(write_JPEG_file(dir.path("image.ppm").c_str(), 95, 64, 48, true, rgb.data()), 1);
    CapturedRead read = read_with(readImageFile, dir.path("image.ppm"));
    ASSERT_EQ(read.result, 1);
    EXPECT_EQ(read.width, 64);
    EXPECT_EQ(read.height, 48);
    // JPEG is lossy, so the bytes are compared with a tolerance and not for equality.
    for (size_t i = 0; i < rgb.size(); ++i) ASSERT_NEAR(read.buffer[i], rgb[i], 6) << "byte " << i;
}

TEST(WriteImageFile, ChoosesTheKindByTheNameAndWritesExactPpmBytes) {
    ScratchDirectory dir("write");
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(writeImageFile(dir.path("two.ppm").c_str(), 75, 2, 1, rgb.data()), 1);
    // The length 17 is 11 bytes of header and 2 * 3 bytes of pixels, with nothing after them.
    EXPECT_EQ(read_bytes(dir.path("two.ppm")),
              std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 17));

    struct Case {
        const char* name;
        const char* file;
        bool jpeg;
    };
    const Case written[] = {{"lower-case jpg", "a.jpg", true},
                            {"jpeg", "a.jpeg", true},
                            {"upper-case JPG", "a.JPG", true},
                            {"upper-case PPM", "a.PPM", false},
                            {".jpg anywhere wins", "shot.jpg.ppm", true}};
    for (const Case& c : written) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(writeImageFile(dir.path(c.file).c_str(), 75, 2, 1, rgb.data()), 1);
        std::string bytes = read_bytes(dir.path(c.file));
        // A JPEG file starts with the bytes FF D8, a binary PPM with "P6", so the first two bytes
        // are enough to tell which writer ran.
        EXPECT_EQ(bytes.compare(0, 2, c.jpeg ? "\xff\xd8" : "P6"), 0);
    }
    // Mixed case does not count as a JPEG name, though "jpg" and "JPG" do. A refused name must not
    // leave an empty file behind either.
    for (const char* file : {"a.Jpg", "a.bmp", "noextension"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(writeImageFile(dir.path(file).c_str(), 75, 2, 1, rgb.data()), 0);
        EXPECT_FALSE(dir.exists(file));
    }
    // Both writes fail for want of the directory; the capture only keeps the expected complaints
    // out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeImageFile(dir.path("missing/a.ppm").c_str(), 75, 2, 1, rgb.data()), 0);
    EXPECT_EQ(writeImageFile(dir.path("missing/a.jpg").c_str(), 75, 2, 1, rgb.data()), 0);
    testing::internal::GetCapturedStderr();
}

TEST(ReadJpegTiny, WordsHoldLumaAndTheChromaOfTheirTwoByTwoBlock) {
    ScratchDirectory dir("yuyv");
    // 7 x 5 leaves chroma blocks cut off at the right and bottom edges; 33 x 17 goes one pixel
    // past a multiple of 16 both ways, so the last MCUs are nearly empty.
    const std::pair<int, int> sizes[] = {{4, 2}, {7, 5}, {32, 16}, {33, 17}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37) % 251);
        const std::string path = dir.path("frame.jpg");
        ASSERT_EQ(write_JPEG_file(path.c_str(), 90, width, height, true, rgb.data()), 1);
        // Both decoders read the same file, so the loss from encoding is common to them and the
        // words can be compared exactly.
        RawPlanes raw = raw_planes(read_bytes(path));
        CapturedRead read = read_with(readJpegTiny, path);
        ASSERT_EQ(read.result, 1) << read.output;
        expect_words_match_planes(read, raw);
    }
}

namespace {

// Checks each word against the stored planes at any sampling: Y of the
// pixel, and the rounded mean of its 2 x 2 block's Cb (even x) or Cr (odd x)
// as each pixel's stored sample covers it, in video range.
void expect_block_means(const CapturedRead& read, const RawPlanes& raw, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int component = (x & 1) ? 2 : 1;
            int sum = 0;
            int count = 0;
            // Clearing the lowest bit gives the block's first row, and the minimum cuts the block
            // at the image edge. At x = 12 in a 13-pixel row only one column is left, so one or
            // two samples are averaged and not four.
            for (int by = y & ~1; by < std::min(height, (y & ~1) + 2); ++by) {
                for (int bx = x & ~1; bx < std::min(width, (x & ~1) + 2); ++bx) {
                    sum += raw.covering(component, bx, by);
                    ++count;
                }
            }
            const unsigned char* word = read.buffer.get() + 2 * (y * width + x);
            ASSERT_EQ(word[0], video_luma(raw.at(0, x, y))) << x << "," << y;
            // Adding half the count rounds halves up: samples 10, 10, 13, 13 sum to 46, and (46 +
            // 2) / 4 is 12. With 4:2:0 all the samples of a block are the same one, so the mean is
            // that sample.
            ASSERT_EQ(word[1], video_chroma((sum + count / 2) / count)) << x << "," << y;
        }
    }
}

}  // namespace

TEST(ReadJpegTiny, EverySamplingGivesTheMeanChromaOfEachTwoByTwoBlock) {
    ScratchDirectory dir("sampling");
    struct Case {
        const char* name;
        int h;
        int v;
        bool progressive;
    };
    const Case cases[] = {{"4:4:4", 1, 1, false},           {"4:2:2", 2, 1, false},
                          {"4:2:0", 2, 2, false},           {"progressive 4:2:2", 2, 1, true},
                          {"4:4:0", 1, 2, false},           {"progressive 4:2:0", 2, 2, true},
                          {"progressive 4:4:4", 1, 1, true}};
    // Odd sizes, one of them over several bands of DCT rows.
    for (const auto& [width, height] : {std::pair{13, 7}, std::pair{37, 35}}) {
        std::vector<uint8_t> rgb(width * height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 53) % 241);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + " x " +
                         std::to_string(height));
            const std::string bytes = sampled_jpeg(width, height, rgb, c.h, c.v, c.progressive);
            write_bytes(dir.path("frame.jpg"), bytes);
            RawPlanes raw = raw_planes(bytes);
            // Makes sure the encoder really used the sampling asked for; otherwise the case would
            // quietly repeat another layout.
            ASSERT_EQ(raw.h[0], c.h);
            // Only the file changes between cases: the reader has to find sampling and coding mode
            // in the header by itself.
            CapturedRead read = read_with(readJpegTiny, dir.path("frame.jpg"));
            ASSERT_EQ(read.result, 1) << read.output;
            expect_block_means(read, raw, width, height);
        }
    }
}

TEST(ReadJpegTiny, DecodesFramesWithoutHuffmanTablesAndGreyFiles) {
    ScratchDirectory dir("mjpeg");
    std::vector<uint8_t> rgb = synthetic_rgb(24, 16);
    const std::string full = dir.path("full.jpg");
    ASSERT_EQ(write_JPEG_file(full.c_str(), 80, 24, 16, true, rgb.data()), 1);
    // A frame without tables can be decoded only if it was coded with the standard ones, which the
    // decoder has to supply itself.
    const std::string stripped = without_huffman_tables(read_bytes(full));
    // Shows that at least one segment was removed; without this the test could pass on an
    // unchanged file.
    ASSERT_LT(stripped.size(), read_bytes(full).size());
    write_bytes(dir.path("stripped.jpg"), stripped);
    CapturedRead read = read_with(readJpegTiny, dir.path("stripped.jpg"));
    ASSERT_EQ(read.result, 1) << read.output;
    // The reference comes from the complete file. Leaving out the tables changes none of the coded
    // data, so both must give the same samples.
    expect_words_match_planes(read, raw_planes(read_bytes(full)));

    std::vector<uint8_t> grey(10 * 6);
    // The largest value is 59 * 4 = 236, so the ramp never wraps.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 4);
    write_bytes(dir.path("grey.jpg"), grey_jpeg(10, 6, grey));
    CapturedRead greyRead = read_with(readJpegTiny, dir.path("grey.jpg"));
    ASSERT_EQ(greyRead.result, 1) << greyRead.output;
    RawPlanes greyRaw = raw_planes(read_bytes(dir.path("grey.jpg")));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            const unsigned char* word = greyRead.buffer.get() + 2 * (y * 10 + x);
            EXPECT_EQ(word[0], video_luma(greyRaw.at(0, x, y)));
            // A grey file has no chroma planes, so each word must carry the neutral 128 whether
            // its place is for U or V.
            EXPECT_EQ(word[1], 128);
        }
    }
}

TEST(ReadJpegTiny, BrokenFilesAreFailedReadsNotGarbage) {
    ScratchDirectory dir("yuyv_broken");
    std::vector<uint8_t> rgb = synthetic_rgb(64, 48);
    ASSERT_EQ(write_JPEG_file(dir.path("good.jpg").c_str(), 80, 64, 48, true, rgb.data()), 1);
    const std::string good = read_bytes(dir.path("good.jpg"));
    // By default libjpeg only warns about a scan that ends early and fills in the rest. The first
    // case demands that such a file counts as a failed read, with no partly grey picture handed
    // out.
    const std::pair<const char*, std::string> cases[] = {
        {"cut in the middle of the scan", good.substr(0, good.size() / 2)},
        {"cut in the header", good.substr(0, 40)},
        {"not a JPEG", "P6\n1 1\n255\n\x01\x02\x03"},
        {"empty file", ""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_bytes(dir.path("broken.jpg"), bytes);
        CapturedRead read = read_with(readJpegTiny, dir.path("broken.jpg"));
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.width, -7);
        EXPECT_EQ(read.buffer, nullptr);
        EXPECT_NE(read.output.find("parse error! \"parse error!\"\n"), std::string::npos)
            << read.output;
    }
    CapturedRead missing = read_with(readJpegTiny, dir.path("none.jpg"));
    EXPECT_EQ(missing.result, 0);
    // A file that cannot be opened gives a message different from the parse error above.
    EXPECT_EQ(missing.output, "           !ifs \"!ifs\"\n");
}

// Reading a file whole into a kept buffer and decoding it into a given frame
// gives readJpegTiny's words for every kind of file, one buffer serving files
// of any length in any order; a file that is no such frame is refused for
// readJpegTiny to report.
TEST(DecodeJpegFrame, GivesReadJpegTinysWordsWithOneFileBufferAndRefusesTheRest) {
    ScratchDirectory dir("into_frame");
    // h = 0 marks the grey kind, for which the other fields are not used.
    struct Kind {
        const char* name;
        int h, v;  // luma sampling; 0: grey
        bool progressive, stripped;
    };
    const Kind kinds[] = {{"4:2:0", 2, 2, false, false}, {"4:2:2", 2, 1, false, false},
                          {"4:4:4", 1, 1, false, false}, {"4:4:0", 1, 2, false, false},
                          {"grey", 0, 0, false, false},  {"progressive 4:2:0", 2, 2, true, false},
                          {"no Huffman tables", 2, 2, false, true}};
    // Shared by all the reads so that a short file can follow a longer one, leaving old bytes
    // behind its own in the buffer.
    std::vector<unsigned char> fileBytes;  // kept across every read below
    auto read_frame = [&fileBytes](const char* name, int width, int height,
                                      unsigned char* frame) {
        // Receives the length of the file just read. The decoder must be given this and not
        // fileBytes.size(), which may be larger after a longer file.
        size_t size = 0;
        std::string why;
        // The order matters: the decoder runs only if the read succeeded, so a missing file is
        // never answered with the previous file's bytes.
        return readWholeFile(name, fileBytes, size, why) &&
               decodeJpegFrame(fileBytes.data(), size, width, height, frame);
    };
    for (const auto& [width, height] :
         {std::pair{64, 48}, std::pair{13, 7}, std::pair{37, 35}, std::pair{1, 1}, std::pair{2, 9}}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(width) + " x " +
                         std::to_string(height));
            std::vector<uint8_t> rgb = synthetic_rgb(width, height, width + k.h);
            std::string bytes;
            if (k.h == 0) {
                std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
                // Takes the second of each pixel's three bytes as the grey value, one byte for
                // each pixel.
                for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[3 * i + 1];
                bytes = grey_jpeg(width, height, grey);
            } else {
                bytes = sampled_jpeg(width, height, rgb, k.h, k.v, k.progressive);
                if (k.stripped) bytes = without_huffman_tables(bytes);
            }
            const std::string path = dir.path("frame.jpg");
            write_bytes(path, bytes);
            // readJpegTiny sets the expected words here; the earlier tests check those words
            // against the stored planes.
            CapturedRead read = read_with(readJpegTiny, path);
            ASSERT_EQ(read.result, 1) << read.output;
            const size_t frameBytes = 2 * static_cast<size_t>(width) * height;
            // Filled with a fixed pattern, not zeros, so that a word the decoder failed to write
            // is likely to differ in the comparison of the whole frame.
            std::vector<unsigned char> frame(frameBytes, 0xA5);
            ASSERT_TRUE(read_frame(path.c_str(), width, height, frame.data()));
            EXPECT_EQ(frame, bytes_of(read, frameBytes));
            EXPECT_GE(fileBytes.size(), bytes.size());
            // Another size than the file's is refused before any row.
            std::vector<unsigned char> other(2 * static_cast<size_t>(width + 1) * height, 0x5A);
            EXPECT_FALSE(read_frame(path.c_str(), width + 1, height, other.data()));
            EXPECT_FALSE(read_frame(path.c_str(), width, height + 1, other.data()));
            // The untouched filling proves that both refusals came before anything was written, so
            // a caller can still use the frame for something else.
            EXPECT_EQ(other, std::vector<unsigned char>(other.size(), 0x5A));
        }
    }
    std::vector<uint8_t> rgb = synthetic_rgb(64, 48);
    ASSERT_EQ(write_JPEG_file(dir.path("good.jpg").c_str(), 80, 64, 48, true, rgb.data()), 1);
    const std::string good = read_bytes(dir.path("good.jpg"));
    const std::pair<const char*, std::string> broken[] = {
        {"cut in the middle of the scan", good.substr(0, good.size() / 2)},
        {"cut in the header", good.substr(0, 40)},
        {"not a JPEG", "P6\n1 1\n255\n\x01\x02\x03"},
        {"empty file", ""},
    };
    // Sized for the good file, so each refusal below is due to the bytes and not to the announced
    // size. Its content is not checked, as a scan cut midway may fail after some rows are written.
    std::vector<unsigned char> frame(2 * 64 * 48);
    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        write_bytes(dir.path("broken.jpg"), bytes);
        EXPECT_FALSE(read_frame(dir.path("broken.jpg").c_str(), 64, 48, frame.data()));
    }
    EXPECT_FALSE(read_frame(dir.path("none.jpg").c_str(), 64, 48, frame.data()));
    EXPECT_FALSE(read_frame(dir.path("").c_str(), 64, 48, frame.data()));
}

// The stored-plane layouts are interleaved 32 pixels at a time where the
// processor has AVX2, 16 at a time without: both builds give the planes'
// words at every width around those blocks, over every sample value.
TEST(ReadJpegTiny, BothInterleavingBuildsGiveThePlanesWordsAtEveryWidth) {
    ScratchDirectory dir("interleave");
    // Widths on, just below and just above multiples of 16 and 32 reach both the full blocks and
    // the leftover pixels after them; at 31, for instance, there is no full block of 32 at all.
    for (const int width : {16, 31, 32, 33, 47, 63, 64, 65, 96, 127, 130, 257}) {
        for (const auto& [h, v] : {std::pair{2, 2}, std::pair{2, 1}}) {
            // An odd height leaves the last chroma row with a single luma row, so the edge of the
            // image is covered as well.
            const int height = 11;
            std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
            // The term i / 7 shifts the pattern slowly; i * 97 alone would repeat every 256 bytes.
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 97 + i / 7) % 256);
            JpegEncoding how;
            // Keeps the loss small, so that the decoded samples stay spread over a wide range of
            // values.
            how.quality = 100;
            how.lumaH = h;
            how.lumaV = v;
            const std::string bytes = encode_jpeg(rgb.data(), width, height, how);
            write_bytes(dir.path("frame.jpg"), bytes);
            // Made once for both builds, so they are held to the same reference and thereby to
            // each other.
            const RawPlanes raw = raw_planes(bytes);
            for (const bool avx2 : {true, false}) {
                SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(h) + " x " +
                             std::to_string(v) + (avx2 ? ", AVX2" : ", baseline"));
                // Must be set up before the read and must be a named object, so that it lives
                // until the end of this pass and the choice covers the decoding.
                FilterAvx2Scope scope(avx2);
                CapturedRead read = read_with(readJpegTiny, dir.path("frame.jpg"));
                ASSERT_EQ(read.result, 1) << read.output;
                expect_block_means(read, raw, width, height);
            }
        }
    }
}
