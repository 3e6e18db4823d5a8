#pragma once

// What the image file tests share: a scratch directory of their own, files
// written and read as bytes, synthetic RGB images and PPM files made from them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A directory of its own under the test temporary directory, removed with
// everything in it at the end of the test.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& name)
        : directory(testing::TempDir() + "imagefiles_" + name + "_" + std::to_string(getpid())) {
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string path(const std::string& file) const { return directory + "/" + file; }
    bool exists(const std::string& file) const { return std::filesystem::exists(path(file)); }

private:
    std::string directory;
};

// Makes `directory` the working directory until the end of the scope, so that
// file names in a test hold no digits of the scratch directory's name.
class InDirectory {
public:
    explicit InDirectory(const std::string& directory) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// width x height RGB pixels of a smooth scene that changes with `seed`, so
// that JPEG keeps it within a few levels.
inline std::vector<uint8_t> synthetic_rgb(int width, int height, int seed = 0) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(40 + (x * 160) / (width > 1 ? width - 1 : 1));
            pixel[1] = static_cast<uint8_t>(60 + (y * 120) / (height > 1 ? height - 1 : 1));
            pixel[2] = static_cast<uint8_t>(90 + seed * 10);
        }
    }
    return rgb;
}

// A P6 file of the pixels, maxval 255.
inline std::string ppm_bytes(int width, int height, const std::vector<uint8_t>& rgb) {
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    text.append(rgb.begin(), rgb.end());
    return text;
}
