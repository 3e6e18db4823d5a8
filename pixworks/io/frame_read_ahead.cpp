/*
 * Prepares coming frames on helper threads and hands one over only if its source bytes match.
 * start assigns names to free slots, each helper fills its own slot, and take waits for the
 * helper, compares and swaps the arrays. An empty name marks a free slot; the buffers a helper
 * writes may be touched only after await.
 */
#include "frame_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "whole_file.h"

bool FrameReadAhead::Slot::reads(const std::string& file, const cArray& shape, int frameWidth,
                                 int frameHeight) const {
    // Compares only what start has set, not what the helper writes, so it can be asked while the
    // read is running.
    return !name.empty() && name == file && type == shape.type && dx == shape.dx &&
           dy == shape.dy && dz == shape.dz && width == frameWidth && height == frameHeight;
}

void FrameReadAhead::Slot::read(FrameDecoder decode) {
    // Whatever goes wrong here only means nothing was read ahead.
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(name, error)) return;
        std::string why;
        if (!readWholeFile(name.c_str(), fileBytes, size, why)) return;
        // The array is kept from file to file and made anew only when the shape changes.
        if (decoded.type != type || decoded.dx != dx || decoded.dy != dy || decoded.dz != dz)
            decoded.reinit(type, dx, dy, dz);
        ready = decode(fileBytes.data(), size, width, height, decoded.data);
    } catch (...) {
        ready = false;
    }
}

void FrameReadAhead::Slot::drop() {
    // The helper reads `name` and writes `ready`, so both may change only once it has finished.
    helper.await();
    name.clear();
    ready = false;
}

void FrameReadAhead::start(const std::vector<std::string>& names, const cArray& shape, int width,
                           int height) {
    const size_t wanted = std::min<size_t>(names.size(), kFiles);
    const auto isWanted = [&](const Slot& slot) {
        for (size_t k = 0; k < wanted; ++k)
            if (slot.reads(names[k], shape, width, height)) return true;
        return false;
    };
    // Unwanted reads go first to free their slots: after {f2, f3}, a call with {f3, f4} drops f2
    // if it is still there, keeps f3 and starts f4. Dropping waits for the helper.
    for (Slot& slot : slots)
        if (!slot.name.empty() && !isWanted(slot)) slot.drop();
    for (size_t k = 0; k < wanted; ++k) {
        if (names[k].empty()) continue;
        const bool underWay = std::any_of(slots.begin(), slots.end(), [&](const Slot& slot) {
            return slot.reads(names[k], shape, width, height);
        });
        if (underWay) continue;
        const auto free = std::find_if(slots.begin(), slots.end(),
                                       [](const Slot& slot) { return slot.name.empty(); });
        if (free == slots.end()) return;  // the same name twice in `names`
        Slot& slot = *free;
        slot.name = names[k];
        slot.type = shape.type;
        slot.dx = shape.dx;
        slot.dy = shape.dy;
        slot.dz = shape.dz;
        slot.width = width;
        slot.height = height;
        slot.ready = false;
        slot.helper.start([this, &slot] { slot.read(decode); });
    }
}

bool FrameReadAhead::take(const std::string& fileName, const unsigned char* bytes, size_t bytesSize,
                          cArray& frame) {
    for (Slot& slot : slots) {
        if (slot.name.empty() || slot.name != fileName) continue;
        slot.helper.await();
        // The file may have been rewritten since it was read ahead, so length and contents must
        // both agree.
        const bool sameBytes =
            bytesSize == slot.size &&
            (slot.size == 0 || std::memcmp(bytes, slot.fileBytes.data(), slot.size) == 0);
        const bool same = slot.ready && sameBytes && frame.sameShape(slot.decoded);
        // The caller's old array moves into the slot and serves as the buffer for a later decode.
        if (same) frame.swap(slot.decoded);
        slot.drop();
        return same;
    }
    return false;
}
