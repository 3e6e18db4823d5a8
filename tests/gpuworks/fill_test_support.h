#pragma once

// What the fill-step tests share: headers with "fill" / "fillg" keys, frames
// in the handle pool and back, and the agreement figure of two frames.

#include <cstring>
#include <string>

#include "cArray.h"
#include "fill_references.h"
#include "psv.h"
#include "support/event_items.h"
#include "support/step_harness.h"

namespace fill_tests {

using fill_reference::YuyvFrame;

// Declares "group"."key" with `value` (an int or a float), making the group.
template <class T>
void set_key(psv& header, const char* group, const char* key, T value) {
    if (!header.isFound(group)) {
        psv members;
        members.init(Struct);
        header.declare(group, members.rNs(), true);
    }
    header[group].declare(key, value, true);
}

inline psv yuyv_header(int width, int height) { return make_header(width, height, "CPU::u_1x16"); }

// A test frame in the pool holding `frame`'s bytes.
inline void copy_into(const YuyvFrame& frame, const TestFrame& target) {
    std::memcpy(target.pixels().getOffset(0, 0, 0), frame.bytes.data(), frame.bytes.size());
}

inline YuyvFrame frame_from(const cArray& pixels) {
    YuyvFrame frame(pixels.dx, pixels.dy);
    std::memcpy(frame.bytes.data(), pixels.getOffset(0, 0, 0), frame.bytes.size());
    return frame;
}

// The share of pixels more than `margin` from the border whose luma and
// chroma bytes both lie within `tolerance` of the reference's.
inline double share_within(const YuyvFrame& got, const YuyvFrame& want, int tolerance, int margin) {
    int total = 0, within = 0;
    for (int y = margin; y < got.height - margin; ++y)
        for (int x = margin; x < got.width - margin; ++x) {
            ++total;
            within += std::abs(got.luma(x, y) - want.luma(x, y)) <= tolerance &&
                      std::abs(got.chroma(x, y) - want.chroma(x, y)) <= tolerance;
        }
    return total > 0 ? double(within) / total : 1.0;
}

// The number of pixels whose bytes differ.
inline int differing_pixels(const YuyvFrame& a, const YuyvFrame& b) {
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            count += a.luma(x, y) != b.luma(x, y) || a.chroma(x, y) != b.chroma(x, y);
    return count;
}

}  // namespace fill_tests
