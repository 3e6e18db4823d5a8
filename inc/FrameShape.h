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
struct FrameShape {
    int32_t width = 0;
    int32_t height = 0;
    eMode format = fmt::none;

    FrameShape() = default;
    FrameShape(int32_t width, int32_t height, eMode format) : width(width), height(height), format(format) {}

    // "dataX" and "dataY" (required Ints of at least 0) and the format code of
    // "dataFormat" (0 when missing, not a String or unknown). A missing key
    // throws "[%s] not found"; another type or a negative size throws a text
    // naming `step` and the key.
    static FrameShape fromHeader(const psv& header, const char* step);
    // Writes "dataX" and "dataY" into the header, declaring them when missing.
    void writeSize(psv& header) const;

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
