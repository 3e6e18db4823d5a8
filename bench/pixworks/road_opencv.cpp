// bench_road_opencv DIR FROM_JPEG FRAMES QUALITY: the image-file road written
// with OpenCV on one thread, as a program of its own beside `run`: reads
// DIR/frame0000.ppm ... (FROM_JPEG 0) or DIR/img0000.jpg ... (FROM_JPEG 1),
// takes each through YUYV video and back, and writes DIR/out/cv0000.jpg ...
// at JPEG quality QUALITY. Exits 1 when a file cannot be read or written.
#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "road_frames.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    cv::setNumThreads(1);
    const std::filesystem::path dir = argv[1];
    const bool fromJpeg = std::atoi(argv[2]) != 0;
    const int frames = std::atoi(argv[3]);
    const int quality = std::atoi(argv[4]);
    RoadBuffers buffers;
    for (int i = 0; i < frames; ++i) {
        const std::string in =
            (dir / (fromJpeg ? numbered("img", i, "jpg") : numbered("frame", i, "ppm"))).string();
        if (!opencv_road_frame(in, (dir / "out" / numbered("cv", i, "jpg")).string(), quality,
                               buffers)) {
            return 1;
        }
    }
    return 0;
}
