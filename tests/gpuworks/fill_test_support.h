#pragma once

// What the fill-step tests share: headers with "fill" / "fillg" keys, frames
// in the handle pool and back, and the agreement figure of two frames.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cArray.h"
#include "event_type.h"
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

// What a step passed on for a stream of frames, and what it printed.
struct StepRun {
    std::vector<YuyvFrame> frames;  // the pixels each data item named
    std::vector<PassedItem> items;  // every item passed on, in order
    std::string out;                // standard output during the stream
};

// Takes a step of `library` through `header`, one data item per frame (each
// frame in a test frame of its own) and the end item. Failures are thrown.
inline StepRun run_frames(const StepLibrary& library, const std::string& stepName, psv header,
                          const std::vector<YuyvFrame>& frames) {
    StepUnderTest step(library, stepName);
    StepRun run;
    testing::internal::CaptureStdout();
    try {
        step.put(header);
        for (const YuyvFrame& frame : frames) {
            TestFrame pixels(fmt::u_1x16, frame.width, frame.height);
            copy_into(frame, pixels);
            step.putCopy(pixels.item());
        }
        step.putCopy(make_end());
    } catch (...) {
        run.out = testing::internal::GetCapturedStdout();
        throw;
    }
    run.out = testing::internal::GetCapturedStdout();
    for (PassedItem& passed : step.out.passed) {
        if (passed.eventType == CT_DATA && passed.hasPixels)
            run.frames.push_back(frame_from(passed.pixels));
        run.items.push_back(std::move(passed));
    }
    return run;
}

// The one frame a step made of `frame`.
inline YuyvFrame run_frame(const StepLibrary& library, const std::string& stepName, psv header,
                           const YuyvFrame& frame) {
    StepRun run = run_frames(library, stepName, header, {frame});
    if (run.frames.size() != 1) throw std::runtime_error(stepName + " passed no frame on");
    return run.frames[0];
}

// The text a call throws as a character string; empty when it throws none.
inline std::string thrown_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

}  // namespace fill_tests
