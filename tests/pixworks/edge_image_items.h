#pragma once

// What the tests of the edge-image steps share: headers with keys of any
// type, 16-bit frames made from a function, and the samples a step passed on.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pixworks_fixture.h"

namespace edge_image {

// A u_1x16 stream header of width x height; no "dataFormat" when `format` is
// null.
inline psv header(int width, int height, const char* format = "CPU::u_1x16") {
    return make_header(width, height, format);
}

// header.group.key = value, of the value's type (int, float, string).
template <class T>
void setKey(psv& header, const char* group, const char* key, const T& value) {
    if (!header.isFound(group)) {
        psv members;
        members.init(Struct);
        header.declare(group, members.rNs(), true);
    }
    header[group].declare(key, value, true);
}

using Samples = std::vector<uint16_t>;
using SampleAt = std::function<uint16_t(int x, int y)>;

inline Samples samplesOf(int width, int height, const SampleAt& value) {
    Samples samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(value(x, y));
    return samples;
}

// A u_1x16 frame of the test holding `samples` (row-major).
inline std::unique_ptr<TestFrame> frameOf(int width, int height, const Samples& samples) {
    auto frame = std::make_unique<TestFrame>(fmt::u_1x16, width, height);
    frame->fill<uint16_t>([&](int x, int y) { return samples[size_t(y) * width + x]; });
    return frame;
}

// The samples of a passed item's frame.
inline Samples passedSamples(const PassedItem& passed) {
    EXPECT_TRUE(passed.hasPixels);
    const cArray& a = passed.pixels;
    EXPECT_EQ(a.type, Ushort);
    const uint16_t* s = reinterpret_cast<const uint16_t*>(a.data);
    return Samples(s, s + size_t(a.dx) * a.dy);
}

// Puts one frame of `samples` through `step` and returns its printed lines.
inline std::string putFrame(StepUnderTest& step, int width, int height, const Samples& samples) {
    const auto frame = frameOf(width, height, samples);
    return stdout_of([&] { step.putCopy(frame->item()); });
}

// The frame `step` passes on for one frame of `input` after a header of
// width x height that `keys` (when set) adds to; its output is discarded.
inline Samples outputOf(const char* step, int width, int height, const Samples& input,
                        const std::function<void(psv&)>& keys = nullptr) {
    StepUnderTest s(pixworks(), step);
    psv h = header(width, height);
    if (keys) keys(h);
    s.put(h);
    putFrame(s, width, height, input);
    const auto data = s.out.ofType(CT_DATA);
    EXPECT_EQ(data.size(), 1u);
    return data.empty() ? Samples() : passedSamples(*data[0]);
}

// keys that set "VideoFormat".
inline void videoFormat(psv& header) { header.declare("VideoFormat", 0, true); }

// A textured frame: signed values -400 .. 400 in blocks of 5 x 5 pixels,
// seeded, plus a ramp of 20 a column, around 0x8000.
inline Samples texture(int width, int height, unsigned seed) {
    return samplesOf(width, height, [=](int x, int y) {
        unsigned h = seed * 2654435761u ^ unsigned(x / 5) * 40503u ^ unsigned(y / 5) * 9973u;
        h = (h ^ (h >> 13)) * 1274126177u;
        const int v = int(h >> 20) % 801 - 400 + 20 * x;
        return uint16_t(0x8000 + v);
    });
}

}  // namespace edge_image
