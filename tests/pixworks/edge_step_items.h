#pragma once

// Items for the edge-step tests: rendered frames as 16-bit samples, the
// "transform" an item carries, and the pixels a step drew.

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pixworks/edge_scene_frames.h"
#include "pixworks_fixture.h"

namespace edge_items {

// The header of a stream of width x height frames in `format`, with
// "canny5"."debug" when debug >= 0 and "VideoFormat" YUYV16 when video.
inline psv edgeHeader(int width, int height, int debug, const char* format, bool video) {
    psv h = make_header(width, height, format);
    if (debug >= 0) set_group_int(h, "canny5", "debug", debug);
    if (video) h.declare("VideoFormat", std::string("YUYV16"), true);
    return h;
}

// Three frames of the textured plane moved 8 px a frame sideways, or rolled
// 2 degrees a frame; rendered once per size.
inline const edge_scenes::EdgeSequence& planeSequence(int width, int height, bool rolled) {
    static std::map<std::vector<int>, edge_scenes::EdgeSequence> made;
    const std::vector<int> key{width, height, rolled ? 1 : 0};
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, edge_scenes::render(width, height, 3, rolled ? 0.0 : 8.0, rolled ? 2.0 : 0.0)).first;
    return found->second;
}

// The plane sequences of one frame size and the header of their stream of
// CPU::u_1x16 frames (see edgeHeader).
struct PlaneStream {
    int width;
    int height;

    psv header(int debug = -1, bool video = false) const {
        return edgeHeader(width, height, debug, "CPU::u_1x16", video);
    }
    const edge_scenes::EdgeSequence& shifted() const { return planeSequence(width, height, false); }
    const edge_scenes::EdgeSequence& rolled() const { return planeSequence(width, height, true); }
};

// The frame as samples 0x8000 + g (g the 8-bit grey level); with `high` the
// high byte is replaced by high(x, y), as in a YUYV16 frame.
inline void fillFrame(const TestFrame& target, const scene::Frame& frame,
                      uint8_t (*high)(int, int) = nullptr) {
    target.fill<uint16_t>([&](int x, int y) {
        const int g =
            static_cast<int>(std::lround(255.0 * frame.value[size_t(y) * frame.width + x]));
        const int top = high ? high(x, y) : 0x80;
        return static_cast<uint16_t>(top << 8 | g);
    });
}

inline uint8_t scrambledHigh(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) & 0xFF); }

// "transform" of a passed item, row by row.
inline std::vector<float> transformOf(const PassedItem& passed) {
    const cArray& a = passed.item["transform"].rCa();
    EXPECT_EQ(a.dx, 3);
    EXPECT_EQ(a.dy, 3);
    EXPECT_EQ(a.type, Float);
    std::vector<float> m;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            m.push_back(*reinterpret_cast<const float*>(a.getOffset(x, y, 0)));
    return m;
}

inline void expectNear(const std::vector<float>& T, const scene::Homography& truth,
                       double translation = 0.5) {
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(T[r * 3 + c], truth.h[r][c], 0.01) << r << "," << c;
        EXPECT_NEAR(T[r * 3 + 2], truth.h[r][2], translation) << "translation " << r;
    }
}

// The pixels of a passed frame that differ from the rendered input.
inline std::vector<std::pair<int, int>> changedPixels(const PassedItem& passed,
                                                      const scene::Frame& input) {
    std::vector<std::pair<int, int>> changed;
    TestFrame reference(fmt::u_1x16, input.width, input.height);
    fillFrame(reference, input);
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x)
            if (sample_at<uint16_t>(passed.pixels, x, y) != reference.at<uint16_t>(x, y))
                changed.emplace_back(x, y);
    return changed;
}

// Puts every frame of `frames` (indices into the sequence) through the step.
inline void feed(StepUnderTest& step, const edge_scenes::EdgeSequence& s,
                 const std::vector<int>& frames, uint8_t (*high)(int, int) = nullptr) {
    for (int k : frames) {
        TestFrame frame(fmt::u_1x16, s.frames[k].width, s.frames[k].height);
        fillFrame(frame, s.frames[k], high);
        step.putCopy(frame.item());
    }
}

// Puts `count` width x height frames through the step, the sample of frame k
// at (x, y) being sample(k, x, y).
inline void feedGenerated(StepUnderTest& step, int width, int height, int count,
                          const std::function<uint16_t(int, int, int)>& sample) {
    for (int k = 0; k < count; ++k) {
        TestFrame frame(fmt::u_1x16, width, height);
        frame.fill<uint16_t>([&](int x, int y) { return sample(k, x, y); });
        step.putCopy(frame.item());
    }
}

// Feeds frame 0 of `s`, then frame 2 carrying a Float `member`, which the step
// is to refuse, then frame 1; returns the text the refused item threw.
inline std::string refusedItemHolding(StepUnderTest& step, const edge_scenes::EdgeSequence& s,
                                      const char* member) {
    feed(step, s, {0});
    TestFrame frame(fmt::u_1x16, s.frames[2].width, s.frames[2].height);
    fillFrame(frame, s.frames[2]);
    psv item = frame.item();
    item.declare(member, 1.0f, true);
    std::string thrown = thrown_by([&] { step.put(item); });
    feed(step, s, {1});
    return thrown;
}

}  // namespace edge_items
