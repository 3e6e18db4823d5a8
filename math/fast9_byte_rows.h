#pragma once

#include <cstdint>
#include <memory>

// The rows of a 16-bit image as bytes, for the byte scan of FAST-9 (the scan
// going down one row at a time from row 3): each row converted when the
// scan first needs it and kept in a ring of eight while the rows up to
// three below need it. Only a row whose samples all lie in 0 .. 255
// converts, and then every comparison of the segment test comes out as on
// the 16-bit samples.
class FastByteRows {
public:
    FastByteRows(const int16_t* image, int32_t width, int32_t stride);

    // False when the ring could not be allocated.
    bool allocated() const { return ring_ != nullptr; }
    // Makes rows y - 3 .. y + 3 ready, y one more than at the call before
    // (3 at the first); false when one of them has a sample outside
    // 0 .. 255.
    bool prepare(int32_t y);
    // After prepare(y): entry 3 + dy holds the bytes of row y + dy.
    const uint8_t* const* around() const { return around_; }

private:
    static constexpr int32_t kRingRows = 8;
    uint8_t* ringRow(int32_t y) { return ring_.get() + int64_t(y % kRingRows) * width_; }

    const int16_t* image_;
    int32_t width_;
    int32_t stride_;
    int32_t converted_ = 0;  // rows above this one are in the ring
    std::unique_ptr<uint8_t[]> ring_;
    const uint8_t* around_[7] = {};
};
