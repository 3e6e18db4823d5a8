// Numbered image files through the built `run`: PPM and JPEG sequences read,
// converted and written back, the item records of -out, and where the
// sequence ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "jpeg_file.h"
#include "runner_harness.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

const std::string kPixworks = PIXWORKS_LIBRARY;

// The runs below show 1001 for the item that opens the stream, 1002 for an image and 1003 for the
// end.
int event_type(const psv& record) { return record["eventType"].rInt(); }

// A smooth scene that changes with `frame`.
std::vector<uint8_t> scene(int width, int height, int frame) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // At 64 x 48 nothing wraps: red reaches 30 + 189 + 15 = 234 in frame 3, green 191, and
            // blue falls to 27. In a wider image red would pass 255 at x = 76 and jump to 2, a
            // hard edge that would spoil the JPEG tolerances.
            pixel[0] = static_cast<uint8_t>(30 + 3 * x + frame * 5);
            pixel[1] = static_cast<uint8_t>(50 + 3 * y);
            pixel[2] = static_cast<uint8_t>(200 - 2 * x - y);
        }
    }
    return rgb;
}

// Pads to four digits, so ("img", 2, ".ppm") gives "img0002.ppm". Longer numbers widen the name,
// and anything beyond 63 characters is cut.
std::string numbered(const char* stem, int k, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s", stem, k, extension);
    return name;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the callers' comparisons then reject.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_ppm(const RunDirectory& dir, const std::string& name, int width, int height,
               const std::vector<uint8_t>& rgb) {
    // ppm_pixels expects this header to the byte, so both must be changed together.
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.append(rgb.begin(), rgb.end());
    dir.write(name, bytes);
}

std::vector<uint8_t> ppm_pixels(const RunDirectory& dir, const std::string& name, int width,
                                int height) {
    std::string bytes = read_file(dir.path(name));
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The writer's header must match exactly, not just describe the same size. On a mismatch the
    // empty result makes the caller's pixel comparison fail too.
    if (bytes.compare(0, header.size(), header) != 0) {
        ADD_FAILURE() << name << " does not begin with " << header;
        return {};
    }
    // Takes everything after the header, so surplus bytes at the end of the file fail the
    // comparison as well as missing ones.
    return std::vector<uint8_t>(bytes.begin() + header.size(), bytes.end());
}

// The member texts go into the stage as given, so quotes and types are up to the caller. An empty
// `cjwrite` leaves that block out, for chains that only read.
std::string reader_stage(const std::vector<std::string>& steps, const std::string& load,
                         const std::string& cjwrite) {
    std::string members = "  struct load { " + load + " }\n";
    if (!cjwrite.empty()) members += "  struct cjwrite { " + cjwrite + " }\n";
    return stage_block({kPixworks}, steps, members);
}

int count_of(const std::string& text, const std::string& part) {
    int found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The data records of a run's -out file.
std::vector<psv> data_records(const std::vector<psv>& records) {
    std::vector<psv> data;
    for (const psv& record : records) {
        if (event_type(record) == 1002) data.push_back(record);
    }
    return data;
}

}  // namespace

TEST(ImageFilesThroughRun, PpmFramesAreWrittenBackByteForByteAndRecordedWithTheirNames) {
    const int width = 64;
    const int height = 48;
    RunDirectory dir("ppm");
    // No img0004.ppm is written, and that gap is what ends the stream.
    for (int k = 0; k < 4; ++k)
        write_ppm(dir, numbered("img", k, ".ppm"), width, height, scene(width, height, k));
    dir.write("chain.txt", reader_stage({"cjread", "cjwrite"}, "string name = \"img0000.ppm\"",
                                        "string name = \"out0000.ppm\""));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(ppm_pixels(dir, numbered("out", k, ".ppm"), width, height),
                  scene(width, height, k));
    }
    EXPECT_FALSE(dir.exists("out0004.ppm"));

    std::vector<psv> records = dir.records("out.rec");
    // One opening item, four images and one end item.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(event_type(records.front()), 1001);
    EXPECT_EQ(records.front()["dataX"].rInt(), width);
    EXPECT_EQ(records.front()["dataY"].rInt(), height);
    EXPECT_EQ(records.front()["dataFormat"].rString(), "CPU::u_1x8");
    EXPECT_EQ(event_type(records.back()), 1003);
    std::vector<psv> data = data_records(records);
    ASSERT_EQ(data.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // The record carries the name of the file read, not of the one cjwrite made from it.
        EXPECT_EQ(data[k]["filename"].rString(), numbered("img", k, ".ppm"));
        const cArray& pixels = data[k]["data"].rCa();
        ASSERT_EQ(pixels.type, Uchar);
        // The array counts samples, so its dx is 192 for 64 pixels, while dataX in the opening
        // item counts pixels.
        ASSERT_EQ(pixels.dx, 3 * width);
        ASSERT_EQ(pixels.dy, height);
        EXPECT_EQ(std::vector<uint8_t>(pixels.data, pixels.data + pixels.sizeOf()),
                  scene(width, height, k));
    }
}

TEST(ImageFilesThroughRun, JpegFramesDecodedToVideoAndBackMatchWithinJpegTolerance) {
    const int width = 64;
    const int height = 48;
    RunDirectory dir("jpeg");
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> rgb = scene(width, height, k);
        ASSERT_EQ(write_JPEG_file(dir.path(numbered("img", k, ".jpg")).c_str(), 95, width, height,
                                  true, rgb.data()),
                  1);
    }
    // The pixels are compressed twice at quality 95 and pass through video format in between, so
    // only a tolerance can be asked of them, not equality.
    dir.write("chain.txt",
              reader_stage({"cjreadf", "crgb", "cjwrite"}, "string name = \"img0000.jpg\"",
                           "string name = \"out0000.jpg\" int quality = 95"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        int readWidth = 0;
        int readHeight = 0;
        unsigned char* pixels = nullptr;
        ASSERT_EQ(read_JPEG_file(dir.path(numbered("out", k, ".jpg")).c_str(), readWidth,
                                 readHeight, pixels),
                  1);
        // The reader hands over an array the caller must free; owning it here releases it even
        // when an assertion below leaves the test.
        std::unique_ptr<unsigned char[]> owned(pixels);
        ASSERT_EQ(readWidth, width);
        ASSERT_EQ(readHeight, height);
        std::vector<uint8_t> expected = scene(width, height, k);
        long total = 0;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            int difference = std::abs(pixels[i] - expected[i]);
            total += difference;
            worst = std::max(worst, difference);
        }
        // The two limits catch different errors: the largest difference a local one, such as a
        // shifted edge, and the mean a slight change of the whole image. With 9216 samples the
        // mean allows a total of 23040.
        EXPECT_LE(worst, 16) << "largest difference of a sample";
        EXPECT_LE(static_cast<double>(total) / expected.size(), 2.5) << "mean difference";
    }
    std::vector<psv> data = data_records(dir.records("out.rec"));
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[2]["filename"].rString(), "img0002.jpg");
}

TEST(ImageFilesThroughRun, StreamEndsWhereTheSequenceEnds) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::string load;
        std::vector<const char*> emitted;
    };
    // Most cases leave a further file on disk, so stopping is the reader's decision. A count of 1
    // still gives two images, as it counts those after the first. From img9.ppm the next number
    // needs a second digit, and img0.ppm is there to show that the name does not wrap round.
    // Counting down ends below 0000.
    const Case cases[] = {
        {"a missing file",
         {"img0000.ppm", "img0001.ppm", "img0002.ppm"},
         "string name = \"img0000.ppm\"",
         {"img0000.ppm", "img0001.ppm", "img0002.ppm"}},
        {"count",
         {"img0000.ppm", "img0001.ppm", "img0002.ppm"},
         "string name = \"img0000.ppm\" int count = 1",
         {"img0000.ppm", "img0001.ppm"}},
        {"incr 0",
         {"img0000.ppm", "img0001.ppm"},
         "string name = \"img0000.ppm\" int incr = 0",
         {"img0000.ppm"}},
        {"one",
         {"img0000.ppm", "img0001.ppm"},
         "string name = \"img0000.ppm\" int one = 1",
         {"img0000.ppm"}},
        {"digits running out",
         {"img8.ppm", "img9.ppm", "img0.ppm"},
         "string name = \"img8.ppm\"",
         {"img8.ppm", "img9.ppm"}},
        {"counting down",
         {"img0000.ppm", "img0001.ppm"},
         "string name = \"img0001.ppm\" int incr = -1",
         {"img0001.ppm", "img0000.ppm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no file of one sequence can prolong the next.
        RunDirectory dir("ends");
        // All images are alike and tiny, since only the names and their order are compared.
        for (const char* file : c.files) write_ppm(dir, file, 4, 2, scene(4, 2, 0));
        dir.write("chain.txt", reader_stage({"cjread"}, c.load, ""));
        RunResult result = dir.run("-c chain.txt -out out.rec");
        // Each of these endings is a normal one, so the run must succeed.
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::vector<psv> records = dir.records("out.rec");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(event_type(records.back()), 1003);
        std::vector<psv> data = data_records(records);
        ASSERT_EQ(data.size(), c.emitted.size());
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_EQ(data[i]["filename"].rString(), c.emitted[i]);
    }
}

TEST(ImageFilesThroughRun, UnreadableImageInTheSequenceEndsTheStreamAndFailsTheRun) {
    struct Case {
        const char* name;
        const char* step;
        const char* extension;
        std::string reason;  // after "<file> cannot be read: "
    };
    // The announced 6912 bytes are 48 * 48 * 3, and the 10 bytes held are what the cut below
    // leaves. The size, the cut and this text must change together.
    const Case cases[] = {
        {"cut PPM", "cjread", ".ppm",
         "the file holds 10 bytes of pixels, its header announces 6912"},
        {"empty PPM", "cjread", ".ppm", "Empty input file"},
        {"cut JPEG", "cjread", ".jpg", "Corrupt JPEG data: premature end of data segment"},
        {"cut JPEG, decoded to video", "cjreadf", ".jpg", "Premature end of JPEG file"},
        {"empty JPEG, decoded to video", "cjreadf", ".jpg", "no JPEG data"},
    };
    const int width = 48;
    const int height = 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("broken");
        // Images 3 to 5 stay intact behind the broken one, so a reader that skipped it and went on
        // would be noticed by the record count.
        for (int k = 0; k < 6; ++k) {
            const std::string name = numbered("img", k, c.extension);
            std::vector<uint8_t> rgb = scene(width, height, k);
            if (std::string(c.extension) == ".ppm") {
                write_ppm(dir, name, width, height, rgb);
            } else {
                ASSERT_EQ(
                    write_JPEG_file(dir.path(name).c_str(), 90, width, height, true, rgb.data()),
                    1);
            }
        }
        const std::string broken = numbered("img", 2, c.extension);
        std::string bytes = read_file(dir.path(broken));
        // The damage is chosen by the start of the case's name, so renaming a case can change what
        // it tests.
        if (std::string(c.name).rfind("empty", 0) == 0) {
            bytes.clear();
        } else if (std::string(c.extension) == ".ppm") {
            // Removes all the pixels but 10 bytes and leaves the header whole, so the file still
            // announces its full size.
            bytes.resize(bytes.size() - 3 * width * height + 10);
        } else {
            bytes.resize(bytes.size() * 3 / 4);  // inside the scan
        }
        dir.write(broken, bytes);
        dir.write("chain.txt",
                  reader_stage({c.step},
                               "string name = \"" + numbered("img", 0, c.extension) + "\"", ""));
        RunResult result = dir.run("-c chain.txt -out out.rec");
        EXPECT_NE(result.status, 0) << result.out << result.err;
        const std::string line =
            "Cjread: " + broken + " cannot be read: " + c.reason + "; the stream ends here err\n";
        EXPECT_NE(result.out.find(line), std::string::npos) << result.out << result.err;
        // Both streams are searched together, so a second copy of the reason on either one fails
        // the test.
        EXPECT_EQ(count_of(result.out + result.err, c.reason), 1)
            << "the reader's own message is not printed besides: " << result.out << result.err;
        std::vector<psv> records = dir.records("out.rec");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(event_type(records.back()), 1003) << "the end item travels";
        std::vector<psv> data = data_records(records);
        // Images 0 and 1 were delivered before the fault; image 2 must not appear even in part.
        ASSERT_EQ(data.size(), 2u) << "the stream ends after the image before";
        EXPECT_EQ(data[1]["filename"].rString(), numbered("img", 1, c.extension));
    }
}

TEST(ImageFilesThroughRun, UnreadableFirstImageFailsTheRunWithItsName) {
    RunDirectory dir("unreadable");
    // The file exists and has the right name, so the failure comes from its content and not from a
    // missing file.
    dir.write("broken0000.jpg", "not a picture");
    for (const char* step : {"cjread", "cjreadf"}) {
        SCOPED_TRACE(step);
        dir.write("chain.txt", reader_stage({step}, "string name = \"broken0000.jpg\"", ""));
        RunResult result = dir.run("-c chain.txt -out out.rec");
        EXPECT_NE(result.status, 0);
        // For the first image the message also points to the key that named it, unlike the one for
        // a later image, and both readers must word it alike.
        EXPECT_NE((result.out + result.err)
                      .find("broken0000.jpg cannot be read ([load] [name]): Not a JPEG file"),
                  std::string::npos)
            << result.out << result.err;
    }
}

TEST(ImageFilesThroughRun, BundledExampleWritesEightJpegFrames) {
    RunDirectory dir("example");
    std::filesystem::create_directories(dir.path("build/example"));
    // Copying a directory creates only its last level, so the parent has to exist beforehand.
    std::filesystem::create_directories(dir.path("examples"));
    std::filesystem::copy(EXAMPLES_DIR "/images", dir.path("examples/images"));
    // The example uses paths relative to the working directory, so the run directory is given the
    // same layout of examples/images and build/example.
    RunResult result = dir.run("-c " EXAMPLES_DIR "/images.cfg -out build/example/images.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(dir.exists("build/example/" + numbered("image", k, ".jpg"))) << k;
    // Together with the loop above, this pins the number of images written to exactly eight,
    // numbered from 0.
    EXPECT_FALSE(dir.exists("build/example/image0008.jpg"));
    EXPECT_EQ(data_records(dir.records("build/example/images.rec")).size(), 8u);
}
