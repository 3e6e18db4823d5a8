#pragma once

#include <cstdint>
#include <iosfwd>

#include "eType.h"

class BIO;

// Dense array of up to three dimensions of one element type, in one zero-filled,
// 32-byte aligned block it owns (null when the byte size is 0). x varies fastest,
// then y, then z. Copies never share a block.
// Dimensions must be 0 or more and the byte size below 2^31: other sizes throw
// "cArray: bad dimensions"; a block that cannot be had throws "cArray: out of
// memory", and the array is then left as it was.
class cArray {
public:
    // Type Empty, dimensions 1 by 1 by 1, no block.
    cArray() = default;
    cArray(eType type, int dx, int dy, int dz);
    cArray(const cArray& other);
    cArray& operator=(const cArray& other);
    ~cArray();

    // New dimensions and type with a new zero-filled block; the old contents are lost.
    void reinit(eType type, int dx, int dy, int dz);
    // Sets every byte of the block to zero.
    void clear();
    // Exchanges type, dimensions and block with `other`; no byte is copied.
    void swap(cArray& other) noexcept;
    // dx * dy * dz * element size.
    int sizeOf() const;
    // The same type and dimensions as `other`.
    bool sameShape(const cArray& other) const {
        return type == other.type && dx == other.dx && dy == other.dy && dz == other.dz;
    }
    // Address of element (x, y, z); the indices are not checked.
    uint8_t* getOffset(int x, int y, int z) const {
        return data + (static_cast<int64_t>(x) +
                       (static_cast<int64_t>(y) + static_cast<int64_t>(z) * dy) * dx) *
                          element_size(type);
    }

    // Bytes of this array's record.
    int64_t calcStoreSize() const;
    // Writes one array record in this machine's byte order.
    void write(BIO* bio) const;
    // Replaces type, dimensions and contents by those of one array record read
    // from the stream; an array of the record's type and dimensions keeps its
    // block and receives the elements in it (RecordReader::readArray).
    void read(BIO* bio);

    int32_t dx = 1;
    int32_t dy = 1;
    int32_t dz = 1;
    eType type = Empty;
    uint8_t* data = nullptr;

private:
    friend class RecordReader;
    // Frees the block and takes over block (allocated by align_allock) with the given shape.
    void adopt(eType type, int dx, int dy, int dz, uint8_t* block);
};

// Element type and counts, slowest dimension first: Float[1][2][3].
std::ostream& operator<<(std::ostream& os, const cArray& array);
