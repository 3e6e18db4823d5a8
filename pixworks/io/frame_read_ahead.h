#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cArray.h"
#include "helper_thread.h"

// Reads and decodes a numbered source's next files after the pending one,
// each on a helper thread of its own, while the chain works on the current
// frame. The source still reads every file itself at its turn, and a frame
// decoded ahead is used only when the file then holds the very bytes that
// were decoded, so every frame, message and failure is what reading the file
// at its turn gives. Only regular files are read ahead (nothing is taken from
// a pipe or device early). One source thread.
class FrameReadAhead {
public:
    // Decodes `size` bytes into a frame of width x height; false on anything
    // else. Must be safe to call beside the source's own decoding and beside
    // itself.
    using FrameDecoder = bool (*)(const unsigned char* bytes, size_t size, int width, int height,
                                  unsigned char* frame);

    // How many files are read ahead at most, each on its own thread.
    static constexpr int kFiles = 2;

    explicit FrameReadAhead(FrameDecoder decode) : decode(decode) {}

    // Reads `names` (at most kFiles, the files to come in order) ahead into
    // frames of width x height in arrays of `shape`'s type and dimensions:
    // one already under way for such a frame goes on, any other read ahead
    // is dropped, and each name not under way starts.
    void start(const std::vector<std::string>& names, const cArray& shape, int width, int height);

    // Waits for the read of `name` under way, if any. True when it decoded a
    // frame of `frame`'s type and dimensions and read exactly the `size`
    // bytes at `bytes`: that frame then takes `frame`'s place (the two arrays
    // are swapped). Either way that read is dropped; the others go on.
    bool take(const std::string& name, const unsigned char* bytes, size_t size, cArray& frame);

private:
    // One file read ahead. Set by start, then the helper's until take.
    struct Slot {
        std::string name;  // empty when unused
        eType type = Empty;
        int dx = 0, dy = 0, dz = 0;
        int width = 0, height = 0;
        cArray decoded;
        std::vector<unsigned char> fileBytes;
        size_t size = 0;
        bool ready = false;
        HelperThread helper;  // last: joined before the buffers it writes go

        bool reads(const std::string& file, const cArray& shape, int frameWidth,
                   int frameHeight) const;
        void read(FrameDecoder decode);  // on the helper
        void drop();
    };

    FrameDecoder decode;
    std::array<Slot, kFiles> slots;
};
