#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A buffered byte output for the mesh writers, with the field encodings of
// their formats: big-endian (OpenFlight) and little-endian (STL) integers
// and IEEE floats, written field by field whatever the host's byte order.
// Bytes collect in a buffer that drain() empties. A failure of the target
// is kept: later bytes are dropped, and drainAll() returns it.
// One thread at a time.
class ByteOutput {
public:
    ByteOutput();
    virtual ~ByteOutput() = default;
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;

    void bytes(const void* data, size_t count);
    void zeros(size_t count);
    void text(const std::string& text) { bytes(text.data(), text.size()); }

    void u8(uint8_t value) { *room(1) = static_cast<char>(value); }
    void be16(uint16_t value) {
        char* at = room(2);
        at[0] = static_cast<char>(value >> 8);
        at[1] = static_cast<char>(value);
    }
    void be32(uint32_t value) {
        char* at = room(4);
        for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (24 - 8 * i));
    }
    void be64(uint64_t value) {
        char* at = room(8);
        for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(value >> (56 - 8 * i));
    }
    void beFloat(float value) { be32(bits32(value)); }
    void beDouble(double value);
    void le16(uint16_t value) {
        char* at = room(2);
        at[0] = static_cast<char>(value);
        at[1] = static_cast<char>(value >> 8);
    }
    void le32(uint32_t value) {
        char* at = room(4);
        for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (8 * i));
    }
    void leFloat(float value) { le32(bits32(value)); }

    // Room for `count` bytes (at most kChunk) at the end of the buffer,
    // taken: the caller writes all of them.
    char* room(size_t count) {
        if (filled + count > buffer.size()) drainBuffer();
        char* at = buffer.data() + filled;
        filled += count;
        return at;
    }
    // Room for up to `count` bytes (at most kChunk), not taken yet: the
    // text writers format in place, then call used() with the end of what
    // they wrote.
    char* reserve(size_t count) {
        if (filled + count > buffer.size()) drainBuffer();
        return buffer.data() + filled;
    }
    void used(const char* end) { filled = static_cast<size_t>(end - buffer.data()); }

    static constexpr size_t kChunk = 1 << 20;

protected:
    // Hands the buffered bytes to the target; on failure a text saying why,
    // otherwise "".
    virtual std::string drain(const char* data, size_t count) = 0;
    // Drains what the buffer holds; the failure of this or an earlier drain,
    // or "" when all went well.
    std::string drainAll();

private:
    static uint32_t bits32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }
    void drainBuffer();

    std::vector<char> buffer;
    size_t filled = 0;
    std::string failure;
};

// A ByteOutput into a file, created or truncated when the object is made.
// A file that cannot be opened throws "cannot open <name> for writing:
// <reason>". finish() writes what is left and closes the file; a failed
// write or close throws "writing <name> failed: <reason>". Without finish()
// (an exception on the way) the file is closed and nothing is reported.
class OutputFile : public ByteOutput {
public:
    explicit OutputFile(const std::string& name);
    ~OutputFile() override;

    void finish();

protected:
    std::string drain(const char* data, size_t count) override;

private:
    std::string name;
    int descriptor = -1;
};
