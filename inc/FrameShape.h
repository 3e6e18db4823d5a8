#pragma once

#include <cstdint>
#include <string>

#include "data_format.h"
#include "eType.h"

class cArray;
class psv;

// The shape of a stream's frames, read from its header: "dataX" pixels per
// row, "dataY" rows, "dataFormat". The one place that turns a header into the
// shape of a frame's CPU pixel array (cArray of rowElements() x height x 1 of
// element()), used by every allocation and every check of a frame's pixels.
// Frames are at most kMaxSide pixels along each side (2^28 pixels in all):
// a header, or sizes a shape is made of, beyond that are refused before
// anything is allocated for them.
struct FrameShape {
    static constexpr int32_t kMaxSide = 16384;

    int32_t width = 0;
    int32_t height = 0;
    eMode format = fmt::none;

    FrameShape() = default;
    // Throws as requireSupported("frame size") for sizes beyond the limit.
    FrameShape(int32_t width, int32_t height, eMode format);

    // "dataX" and "dataY" (required Ints of 0 to kMaxSide) and the format code
    // of "dataFormat" (0 when missing, not a String or unknown). A missing key
    // throws "[%s] not found"; another type or a size out of range throws a
    // text naming `step` and the key.
    static FrameShape fromHeader(const psv& header, const char* step);
    // The shape a header announces, when it holds Int "dataX" and "dataY"
    // (the format as fromHeader reads it); false, `shape` untouched, otherwise.
    static bool announcedBy(const psv& header, FrameShape& shape);
    // Writes "dataX" and "dataY" into the header, declaring them when missing.
    void writeSize(psv& header) const;
    // Throws "<step>: [dataX] is <width>, it must lie in 0 to 16384" (or the
    // same of "dataY") unless both sides are within 0 to kMaxSide.
    void requireSupported(const char* step) const;

    bool operator==(const FrameShape& other) const {
        return width == other.width && height == other.height && format == other.format;
    }
    bool operator!=(const FrameShape& other) const { return !(*this == other); }

    // True when the format has a CPU layout (cpu_layout).
    bool onCpu() const { return cpu_layout(format).channels > 0; }
    eType element() const { return cpu_layout(format).element; }
    // Elements per pixel along a row (an RGB u_1x8 frame: 3).
    int channels() const { return cpu_layout(format).channels; }
    int64_t rowElements() const { return int64_t{width} * channels(); }
    int64_t elements() const { return rowElements() * height; }
    int64_t rowBytes() const { return rowElements() * element_size(element()); }
    int64_t bytes() const { return rowBytes() * height; }

    // The fit rule of every check: `pixels` is a frame of this shape when its
    // elements are of element() and it is exactly rowElements() x height x 1.
    bool fits(const cArray& pixels) const;
    // Why `pixels`, named `what`, is not a frame of this shape, as one text
    // naming both shapes; empty when it fits (a format without CPU layout
    // never fits).
    std::string mismatch(const cArray& pixels, const std::string& what) const;
    // "W x H <format name>", for messages.
    std::string describe() const;
};

// "<dx> x <dy> x <dz> <element type>", for messages.
std::string array_shape(const cArray& array);

// The pixel array that `handle` names, checked against `shape` before
// anything reads, writes or exchanges it: the handle holds a CPU array that
// fits the shape. Throws a text naming the handle and the rule broken; a bad
// handle number throws the pool's text.
cArray& checked_pixels(uint32_t handle, const FrameShape& shape);
