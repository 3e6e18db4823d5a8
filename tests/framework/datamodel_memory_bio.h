#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "BIO.h"

// A byte stream over a vector: writes append, reads take from the front and throw
// "read error" when fewer bytes are left than asked for.
class MemoryBIO : public BIO {
public:
    MemoryBIO() = default;
    explicit MemoryBIO(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

    void write(const void* data, int count) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        ++writes;
    }
    void read(void* data, int count) override {
        if (count < 0 || static_cast<size_t>(count) > bytes.size() - position) throw "read error";
        std::memcpy(data, bytes.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
    }
    size_t left() const { return bytes.size() - position; }

    std::vector<uint8_t> bytes;
    size_t position = 0;
    int writes = 0;
};
