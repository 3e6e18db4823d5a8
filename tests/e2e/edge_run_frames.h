/*
 * Supplies both ends of a run: write_frames puts the input images into the run's directory,
 * configuration gives the text that a test writes there as its chain file, and count_of looks
 * through what the run printed.
 */
#pragma once

// What the edge-step runs share: the bundled configurations and the frames of
// a synthetic sequence as numbered JPEG files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jpeg_file.h"
#include "pixworks/edge_scene_frames.h"
#include "runner_harness.h"

namespace edge_runs {

// A file that cannot be opened gives an empty string and no failure here, so a wrong name shows
// only in the run that uses the text.
inline std::string configuration(const std::string& file) {
    std::ifstream in(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// frames/frame0000.jpg, frame0001.jpg, ... in `dir`.
inline void write_frames(const runner_harness::RunDirectory& dir,
                         const edge_scenes::EdgeSequence& s) {
    // write_ppm_frames puts its files into this directory without creating it, so it has to run
    // after this.
    std::filesystem::create_directories(dir.path("frames"));
    for (size_t k = 0; k < s.frames.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame%04d.jpg", static_cast<int>(k));
        const std::vector<uint8_t> rgb = s.frames[k].rgb8();
        ASSERT_EQ(write_JPEG_file(dir.path(name).c_str(), 95, s.frames[k].width, s.frames[k].height,
                                  true, rgb.data()),
                  1);
    }
}

// Matches may overlap, as the search resumes one character on: "aa" is found twice in "aaa".
inline int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
    return n;
}

}  // namespace edge_runs
