#include "frame_read_ahead.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "whole_file.h"

void FrameReadAhead::start(const std::string& fileName, const cArray& shape, int frameWidth,
                           int frameHeight) {
    helper.await();
    name = fileName;
    type = shape.type;
    dx = shape.dx;
    dy = shape.dy;
    dz = shape.dz;
    width = frameWidth;
    height = frameHeight;
    ready = false;
    helper.start([this] { readAhead(); });
}

void FrameReadAhead::readAhead() {
    // Whatever goes wrong here only means nothing was read ahead.
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(name, error)) return;
        std::string why;
        if (!readWholeFile(name.c_str(), fileBytes, size, why)) return;
        if (decoded.type != type || decoded.dx != dx || decoded.dy != dy || decoded.dz != dz)
            decoded.reinit(type, dx, dy, dz);
        ready = decode(fileBytes.data(), size, width, height, decoded.data);
    } catch (...) {
        ready = false;
    }
}

bool FrameReadAhead::take(const std::string& fileName, const unsigned char* bytes, size_t bytesSize,
                          cArray& frame) {
    helper.await();
    const bool same = ready && fileName == name && bytesSize == size &&
                      (size == 0 || std::memcmp(bytes, fileBytes.data(), size) == 0) &&
                      frame.sameShape(decoded);
    ready = false;
    name.clear();
    if (same) frame.swap(decoded);
    return same;
}
