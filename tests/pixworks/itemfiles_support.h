#pragma once

// What the item-file and sender tests share: recorded streams as bytes and as
// records, and a recording of numbered frames made by "filesaver".

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BIO.h"
#include "pixworks_fixture.h"

namespace itemfiles {

// A byte stream over a vector: reads take from the front and throw "read
// error" past the end.
class BytesBIO : public BIO {
public:
    explicit BytesBIO(const std::vector<char>& bytes) : bytes(bytes) {}
    void read(void* data, int count) override {
        if (count < 0 || static_cast<size_t>(count) > bytes.size() - position) throw "read error";
        std::memcpy(data, bytes.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
    }
    const std::vector<char>& bytes;
    size_t position = 0;
};

inline std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole records of `bytes`, in order; `whole` tells whether they end
// exactly at the end of the bytes.
inline std::vector<psv> records_of(const std::vector<char>& bytes, bool* whole = nullptr) {
    BytesBIO in(bytes);
    std::vector<psv> found;
    while (in.position < bytes.size()) {
        psv record;
        try {
            record.read(&in);
        } catch (const char*) {
            break;
        }
        found.push_back(record);
    }
    if (whole != nullptr) *whole = in.position == bytes.size();
    return found;
}

// The bytes of each record of `bytes`.
inline std::vector<std::vector<char>> record_bytes(const std::vector<char>& bytes) {
    std::vector<std::vector<char>> pieces;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        int64_t size = 0;
        std::memcpy(&size, bytes.data() + at, 8);
        if (size < 16 || at + static_cast<size_t>(size) > bytes.size()) break;
        pieces.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + size));
        at += static_cast<size_t>(size);
    }
    return pieces;
}

// Sample (x, y) of numbered frame `frame`.
inline uint16_t frame_sample(int frame, int x, int y) {
    return static_cast<uint16_t>(frame * 977 + x * 3 + y * 101);
}

// A u_1x16 frame filled with frame_sample.
inline std::unique_ptr<TestFrame> numbered_frame(int frame, int width, int height) {
    auto made = std::make_unique<TestFrame>(fmt::u_1x16, width, height);
    made->fill<uint16_t>([frame](int x, int y) { return frame_sample(frame, x, y); });
    return made;
}

inline bool same_pixels(const cArray& a, const cArray& b) {
    return a.type == b.type && a.dx == b.dx && a.dy == b.dy && a.dz == b.dz &&
           std::memcmp(a.data, b.data, static_cast<size_t>(a.sizeOf())) == 0;
}

inline psv header_saving_to(const std::string& path, int width, int height) {
    psv header = make_header(width, height, "CPU::u_1x16");
    set_group_string(header, "save", "name", path);
    return header;
}

// Puts a header, `frames` numbered frames (each with "frame" = its number)
// and the end item into `step`.
inline void put_stream(StepUnderTest& step, psv header, int frames, int width, int height) {
    step.put(header);
    for (int i = 0; i < frames; ++i) {
        auto frame = numbered_frame(i, width, height);
        psv item = frame->item();
        item.declare("frame", i, true);
        step.put(item);
    }
    step.putCopy(make_end());
}

// Records `frames` numbered frames into `path` with "filesaver".
inline void record_frames(const std::string& path, int frames, int width, int height) {
    StepUnderTest saver(pixworks(), "filesaver");
    put_stream(saver, header_saving_to(path, width, height), frames, width, height);
}

}  // namespace itemfiles
