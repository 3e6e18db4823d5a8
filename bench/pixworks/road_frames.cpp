/*
 * Generates synthetic test frames on disk and runs one frame through an OpenCV decode, YUYV round
 * trip and JPEG encode. Writing and naming share one helper, so a reader can rebuild each path
 * from its index. The conversion keeps its intermediates in the caller's buffers, which carry over
 * from frame to frame. The directory must be made before frames are converted, because the output
 * goes into its out/ subfolder and imwrite creates no folders.
 */
#include "road_frames.h"

#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "jpeg_in_memory.h"

namespace fs = std::filesystem;

namespace {

// RGB to YUYV video as cyuv computes it: a transform to Y, U, V per pixel and
// a pack that keeps U of even and V of odd pixels.
void rgb_to_yuyv(const cv::Mat& rgb, cv::Mat& yuv, cv::Mat& yuyv) {
    // Rows give Y, U and V, and the last column is the offset. White (255, 255, 255) gives Y = 255
    // * 3517 / 4096 + 16, rounded to 235, while U and V stay at 128.
    static const cv::Matx34f weights(1052 / 4096.0f, 2064 / 4096.0f, 401 / 4096.0f, 16.0f,
                                     -606 / 4096.0f, -1191 / 4096.0f, 1798 / 4096.0f, 128.0f,
                                     1798 / 4096.0f, -1507 / 4096.0f, -290 / 4096.0f, 128.0f);
    cv::transform(rgb, yuv, weights);
    // Allocates only when the size or type changes, so equal-sized frames reuse the memory.
    yuyv.create(rgb.rows, rgb.cols, CV_8UC2);
    for (int y = 0; y < yuv.rows; ++y) {
        const uint8_t* s = yuv.ptr<uint8_t>(y);
        uint8_t* d = yuyv.ptr<uint8_t>(y);
        for (int x = 0; x < yuv.cols; ++x) {
            d[2 * x] = s[3 * x];
            // Pixels 0 and 1 become the bytes Y0 U0 Y1 V1; chroma is picked, not averaged.
            d[2 * x + 1] = s[3 * x + 1 + (x & 1)];
        }
    }
}

}  // namespace

std::string numbered(const char* stem, int index, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d.%s", stem, index, extension);
    return name;
}

cv::Mat scene_rgb(int index, int width, int height) {
    cv::Mat rgb(height, width, CV_8UC3);
    // Seeding from the index makes each frame's grain repeatable.
    unsigned noise = 12345u + static_cast<unsigned>(index);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rgb.ptr<uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 15);
            // Only this channel depends on the index: at width 640, x = 0, index 10, 30 * 255 /
            // 640 / 2 gives 5, so the value is 45 plus a grain of 0 to 15.
            row[3 * x] = static_cast<uint8_t>(((x + 3 * index) * 255) / width / 2 + grain + 40);
            row[3 * x + 1] = static_cast<uint8_t>((y * 255) / height / 2 + grain + 60);
            row[3 * x + 2] =
                static_cast<uint8_t>(((x + y) * 255) / (width + height) / 2 + grain + 20);
        }
    }
    return rgb;
}

void write_road_frames(const fs::path& dir, int width, int height, int frames) {
    fs::create_directories(dir);
    for (int i = 0; i < frames; ++i) {
        const cv::Mat rgb = scene_rgb(i, width, height);
        std::ofstream ppm(dir / numbered("frame", i, "ppm"), std::ios::binary);
        ppm << "P6\n" << width << " " << height << "\n255\n";
        // One write suffices because a freshly allocated Mat has no gaps between rows.
        ppm.write(reinterpret_cast<const char*>(rgb.data),
                  static_cast<std::streamsize>(rgb.total() * 3));
        JpegEncoding how;
        how.quality = 75;
        std::ofstream(dir / numbered("img", i, "jpg"), std::ios::binary)
            << encode_jpeg(rgb.data, width, height, how);
    }
}

bool opencv_road_frame(const std::string& in, const std::string& out, int quality,
                       RoadBuffers& buffers) {
    const cv::Mat read = cv::imread(in, cv::IMREAD_COLOR);
    if (read.empty()) return false;
    rgb_to_yuyv(read, buffers.yuv, buffers.yuyv);
    cv::cvtColor(buffers.yuyv, buffers.bgr, cv::COLOR_YUV2BGR_YUYV);
    return cv::imwrite(out, buffers.bgr, {cv::IMWRITE_JPEG_QUALITY, quality});
}

fs::path make_road_directory(const std::string& name, int width, int height, int frames) {
    const fs::path dir = fs::temp_directory_path() / name;
    write_road_frames(dir, width, height, frames);
    fs::create_directories(dir / "out");
    return dir;
}

// The file names must match what numbered() produces for index 0.
const ImageRoad kImageRoads[2] = {
    {"cjread_cyuv_cjwrite", "{ cjread } { cyuv } { cjwrite }", "frame0000.ppm", false},
    {"cjreadf_crgb_cjwrite", "{ cjreadf } { crgb } { cjwrite }", "img0000.jpg", true}};

// `first` goes between the quotes unescaped.
std::string one_stage_configuration(const std::string& steps, const std::string& first) {
    return "{\n int eventType = 1\n struct stageBulder {\n"
           "  struct preload[] { { \"pixworks.dll\" } }\n  string use = steps\n"
           "  struct steps[] { " +
           steps + " }\n }\n struct load { string name = \"" + first + "\" }\n";
}
