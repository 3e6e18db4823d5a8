#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cArray.h"
#include "helper_thread.h"

// Reads and decodes a numbered source's file after next on a helper thread
// while the chain works on the current frame. The source still reads every
// file itself at its turn, and the frame decoded ahead is used only when the
// file then holds the very bytes that were decoded, so every frame, message
// and failure is what reading the file at its turn gives. Only regular files
// are read ahead (nothing is taken from a pipe or device early). One source
// thread.
class FrameReadAhead {
public:
    // Decodes `size` bytes into a frame of width x height; false on anything
    // else. Must be safe to call beside the source's own decoding.
    using FrameDecoder = bool (*)(const unsigned char* bytes, size_t size, int width, int height,
                                  unsigned char* frame);

    explicit FrameReadAhead(FrameDecoder decode) : decode(decode) {}

    // Drops what was read ahead and starts reading `name` into a frame of
    // width x height in an array of `shape`'s type and dimensions.
    void start(const std::string& name, const cArray& shape, int width, int height);

    // Waits for the read under way. True when it was of `name`, decoded a
    // frame of `frame`'s type and dimensions, and read exactly the `size`
    // bytes at `bytes`: that frame then takes `frame`'s place (the two
    // arrays are swapped). Either way what was read ahead is dropped.
    bool take(const std::string& name, const unsigned char* bytes, size_t size, cArray& frame);

private:
    void readAhead();  // on the helper

    FrameDecoder decode;
    // Set by start, then the helper's until take.
    std::string name;
    eType type = Empty;
    int dx = 0, dy = 0, dz = 0;
    int width = 0, height = 0;
    cArray decoded;
    std::vector<unsigned char> fileBytes;
    size_t size = 0;
    bool ready = false;
    HelperThread helper;  // last: joined before the buffers it writes go
};
