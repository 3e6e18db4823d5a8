/*
 * Gathers a record in two stages: the first 12 bytes give its length, then the rest is added until
 * that length is reached. A total of 0 marks the first stage, and the length counts the 12 bytes
 * too. The caller asks missing, passes at most that many bytes to take, and calls read once the
 * record is complete. A refused prefix and a finished read both empty the buffer for the next
 * record.
 */
#include "record_assembler.h"

#include <algorithm>
#include <cstring>

#include "BIO.h"
#include "eType.h"
#include "invariant.h"
#include "psv.h"
#include "record_limits.h"

namespace {

constexpr size_t kPrefixBytes = 12;
constexpr int64_t kSmallestRecord = 16;
// Room made at once for a record's bytes; more grows as they arrive.
constexpr int64_t kReservedBytes = int64_t{64} << 20;

// The bytes of one record as a stream.
class RecordBytes : public BIO {
public:
    explicit RecordBytes(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
    void read(void* data, int count) override {
        // The negative count is refused before the cast would turn it into a huge one. Comparing
        // with the bytes left avoids a sum that could overflow.
        if (count < 0 || static_cast<size_t>(count) > bytes.size() - position) throw "read error";
        std::memcpy(data, bytes.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
    }

private:
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
};

// The record length that the first 12 bytes give; "Read Error" unless they
// begin a struct record within the limits.
int64_t record_length(const uint8_t* prefix) {
    int64_t total = 0;
    int32_t marker = 0;
    std::memcpy(&total, prefix, 8);
    std::memcpy(&marker, prefix + 8, 4);
    if (marker != Struct) {
        // The marker shows the byte order: if it matches only when swapped, the length is swapped
        // too.
        if (static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(marker))) != Struct)
            throw "Read Error";
        total = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(total)));
    }
    if (total < kSmallestRecord || total > kMaxRecordBytes) throw "Read Error";
    return total;
}

}  // namespace

size_t RecordAssembler::missing() const {
    if (total == 0) return kPrefixBytes - bytes.size();
    return static_cast<size_t>(total) - bytes.size();
}

void RecordAssembler::take(const uint8_t* data, size_t count) {
    // This bound makes the buffer stop at exactly 12 bytes, which the equality test below relies
    // on.
    INVARIANT(count <= missing());
    bytes.insert(bytes.end(), data, data + count);
    if (total == 0 && bytes.size() == kPrefixBytes) {
        try {
            total = record_length(bytes.data());
        } catch (...) {
            bytes.clear();
            throw;
        }
        bytes.reserve(static_cast<size_t>(std::min(total, kReservedBytes)));
    }
}

void RecordAssembler::read(psv& item) {
    INVARIANT(complete());
    // The destructor resets the record even when item.read throws; it runs after the stream, which
    // refers to the bytes, is gone.
    struct StartOver {
        RecordAssembler& record;
        ~StartOver() {
            record.bytes.clear();
            record.total = 0;
        }
    } startOver{*this};
    RecordBytes stream(bytes);
    item.read(&stream);
}
