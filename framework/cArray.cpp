/*
 * Owns a typed block of up to three dimensions as one allocation. Construction, assignment and
 * reinit all obtain and fill the new block first, then hand it to adopt, which frees the old block
 * and sets type, dimensions and pointer together. A throw while sizing or allocating therefore
 * leaves an existing array as it was.
 */
#include "cArray.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "RecordReader.h"
#include "RecordWriter.h"
#include "align_allock.h"

namespace {

// Byte size of an array of that shape; throws for a negative dimension or a size
// that does not fit below 2^31.
int checked_byte_size(eType type, int dx, int dy, int dz) {
    if (dx < 0 || dy < 0 || dz < 0) throw "cArray: bad dimensions";
    int64_t bytes = static_cast<int64_t>(element_size(type));
    for (int64_t d : {dx, dy, dz}) {
        // Dividing tests the product before it is formed. For Float, 30000 x 30000: 4 * 30000 =
        // 120000 passes, then 2147483647 / 30000 = 71582 is less than 120000, so it throws. A zero
        // dimension skips the test, as it makes the size 0.
        if (d != 0 && bytes > std::numeric_limits<int32_t>::max() / d)
            throw "cArray: bad dimensions";
        bytes *= d;
    }
    return static_cast<int>(bytes);
}

// A zero-filled block of bytes, or null for 0 bytes; throws when it cannot be had.
uint8_t* new_block(int bytes) {
    if (bytes == 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(align_allock(static_cast<uint64_t>(bytes)));
    if (!block) throw "cArray: out of memory";
    return block;
}

}  // namespace

cArray::cArray(eType type, int dx, int dy, int dz) {
    uint8_t* block = new_block(checked_byte_size(type, dx, dy, dz));
    adopt(type, dx, dy, dz, block);
}

cArray::cArray(const cArray& other) {
    int bytes = other.sizeOf();
    uint8_t* block = new_block(bytes);
    if (bytes) std::memcpy(block, other.data, static_cast<size_t>(bytes));
    adopt(other.type, other.dx, other.dy, other.dz, block);
}

cArray& cArray::operator=(const cArray& other) {
    if (this == &other) return *this;
    int bytes = other.sizeOf();
    uint8_t* block = new_block(bytes);
    if (bytes) std::memcpy(block, other.data, static_cast<size_t>(bytes));
    adopt(other.type, other.dx, other.dy, other.dz, block);
    return *this;
}

cArray::~cArray() { align_free(data); }

void cArray::reinit(eType type, int dx, int dy, int dz) {
    uint8_t* block = new_block(checked_byte_size(type, dx, dy, dz));
    adopt(type, dx, dy, dz, block);
}

void cArray::clear() {
    if (data) std::memset(data, 0, static_cast<size_t>(sizeOf()));
}

// Exchanges ownership of the two blocks without allocating or copying, so pointers into a block
// stay valid but then belong to the other array.
void cArray::swap(cArray& other) noexcept {
    std::swap(type, other.type);
    std::swap(dx, other.dx);
    std::swap(dy, other.dy);
    std::swap(dz, other.dz);
    std::swap(data, other.data);
}

int cArray::sizeOf() const {
    int size = element_size(type);
    // Types without a fixed element width count as 0 bytes, whatever the dimensions say.
    if (size == 0) return 0;
    return static_cast<int>(static_cast<int64_t>(dx) * dy * dz * size);
}

// A fixed 20 bytes plus the elements: a Short array of 10 x 5 x 1 gives 20 + 100 = 120.
int64_t cArray::calcStoreSize() const { return 20 + sizeOf(); }

void cArray::write(BIO* bio) const { RecordWriter(bio).writeArray(*this); }

void cArray::read(BIO* bio) { RecordReader(bio).readArray(*this); }

// The constructors come here too, so data must already be null, which align_free ignores, or point
// to a block from align_allock.
void cArray::adopt(eType type, int dx, int dy, int dz, uint8_t* block) {
    align_free(data);
    this->type = type;
    this->dx = dx;
    this->dy = dy;
    this->dz = dz;
    data = block;
}
