#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The input frames of the image-file roads and the same road written with
// OpenCV, shared by the road benchmarks and the reference program.

// stem, four digits of `index`, '.', extension: "frame0007.ppm".
std::string numbered(const char* stem, int index, const char* extension);

// A camera-like RGB scene that moves from frame to frame.
cv::Mat scene_rgb(int index, int width, int height);

// Writes `frames` scenes into `dir` as P6 files frame0000.ppm ... and JPEG
// files (quality 75, 4:2:0) img0000.jpg ...
void write_road_frames(const std::filesystem::path& dir, int width, int height, int frames);

// Writes the frames (write_road_frames) into the temporary directory's
// `name`, with an empty out/ beside them for the written frames; returns the
// directory. No digits in `name`: the readers number the file name given.
std::filesystem::path make_road_directory(const std::string& name, int width, int height,
                                          int frames);

// The image-file roads, one stage each.
struct ImageRoad {
    const char* name;
    const char* steps;  // the stage's step list
    const char* first;  // the first input file
    bool fromJpeg;
};
extern const ImageRoad kImageRoads[2];

// The opening of a configuration of one stage of `steps` (pixworks loaded),
// first reading `first`: the caller adds its own blocks and the closing "}".
std::string one_stage_configuration(const std::string& steps, const std::string& first);

// The buffers one road keeps from frame to frame.
struct RoadBuffers {
    cv::Mat yuv, yuyv, bgr;
};

// One frame of the road as OpenCV does it: imread `in`, RGB to YUYV video as
// cyuv computes it, cvtColor back, imwrite `out` at JPEG `quality`; false
// when a file cannot be read or written.
bool opencv_road_frame(const std::string& in, const std::string& out, int quality,
                       RoadBuffers& buffers);
