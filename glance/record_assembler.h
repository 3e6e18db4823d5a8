#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class psv;

// Collects one struct record of the item stream from bytes that arrive in
// pieces, so that a connection is read without waiting for a record to be
// whole. The record's first 12 bytes (its total size and its struct marker,
// in either byte order) say how long it is: a record that is no struct
// record, or longer than the record reader's limit (kMaxRecordBytes), is
// refused with "Read Error" as soon as they are in. The whole record is then
// read by the record reader, with its checks and failures. The buffer grows
// with the bytes that arrive, not with the length a record claims. One thread.
class RecordAssembler {
public:
    // Bytes the record still needs: 12 at first, then the rest of it.
    size_t missing() const;
    // Some bytes of a record have come.
    bool started() const { return !bytes.empty(); }
    bool complete() const { return total > 0 && static_cast<int64_t>(bytes.size()) == total; }
    // Takes count bytes (at most missing()).
    void take(const uint8_t* data, size_t count);
    // Reads the complete record into `item` and starts over, also when the
    // reader refuses it.
    void read(psv& item);

private:
    std::vector<uint8_t> bytes;
    int64_t total = 0;  // 0 until the first 12 bytes are in
};
