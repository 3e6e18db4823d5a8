#pragma once

// What the mesh writer tests share: paths in the test's scratch directory,
// whole files as bytes and text, and big-endian fields read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace mesh_test {

inline std::string scratch(const std::string& file) { return testing::TempDir() + file; }

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline std::string file_text(const std::string& path) {
    std::vector<uint8_t> bytes = file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The unsigned big-endian integer of `width` bytes at `offset`.
inline uint64_t big_endian(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes.at(offset + static_cast<size_t>(i));
    return value;
}

inline double big_endian_double(const std::vector<uint8_t>& bytes, size_t offset) {
    uint64_t bits = big_endian(bytes, offset, 8);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// The text `action` throws, or "" when it throws none.
inline std::string thrown_by(const std::function<void()>& action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// `write` into a missing directory and onto the full device throws a text
// naming the file.
inline void expect_unwritable_named(const std::function<void(const std::string&)>& write) {
    for (const std::string& path : {scratch("missing/directory/mesh"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        std::string thrown = thrown_by([&] { write(path); });
        EXPECT_NE(thrown.find(path), std::string::npos) << thrown;
    }
}

}  // namespace mesh_test
