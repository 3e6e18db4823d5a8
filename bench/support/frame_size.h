#pragma once

#include <string>

// A frame size a benchmark runs at.
struct FrameSize {
    int width;
    int height;
};

// The size as benchmark names spell it: "640x480".
inline std::string size_name(const FrameSize& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}
