/*
 * Sends a generated four-channel pattern through the GPU and back for each data item and reports
 * an error if any byte differs. init sizes the texture array from the header, so it has to run
 * before putData; flush prints how many frames came back exact.
 */
#include "TestGpuCopy.h"

#include <string>
#include <vector>

#include "ConsoleLine.h"
#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "err.h"
#include "gpu_copy_pass.h"
#include "time_count.h"

namespace {

constexpr int kRectangleRgba8 = 18;
constexpr int kPasses = 3;

}  // namespace

uint8_t gpu_test_pattern(int x, int y, int channel, int frame) {
    // The cast keeps the sum modulo 256: x 10, y 20, channel 1, frame 2 give 70 + 260 + 61 + 58 =
    // 449, stored as 193.
    return static_cast<uint8_t>(x * 7 + y * 13 + frame * 29 + channel * 61);
}

TestGpuCopy::TestGpuCopy() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
}

const char* TestGpuCopy::className() { return "TestGpuCopy"; }

void TestGpuCopy::init(psv& header) {
    readFrameSize(header);
    remakeArray(textures, frame.width, frame.height, 1, kRectangleRgba8);
    forward(header);
}

void TestGpuCopy::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(textures != nullptr);
    GpuContext& context = gpu();
    size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
    std::vector<uint8_t> pattern(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // At width 4, byte 22 belongs to pixel 5: x 1, y 1, channel 2.
        int pixel = static_cast<int>(i / 4);
        pattern[i] = gpu_test_pattern(pixel % frame.width, pixel / frame.width,
                                      static_cast<int>(i % 4), frames);
    }
    upload_texture(*textures->textures[0], GL_UNSIGNED_BYTE, pattern.data());
    for (int pass = 0; pass < kPasses; ++pass) copy_pass(context, *textures, 1.0f);
    std::vector<uint8_t> back(bytes);
    read_texture(*textures, GL_UNSIGNED_BYTE, back.data());
    // Raised before the comparison, so the message shows one more than the number the pattern
    // used.
    ++frames;
    if (back != pattern)
        err("%s", ("gpucopy: frame " + std::to_string(frames) + " read back differs").c_str());
    ++exact;
    passTimed(item, started);
}

void TestGpuCopy::flush(psv& item) {
    ConsoleLine() << "gpucopy exact " << exact << " of " << frames << "\n";
    StepBase::flush(item);
}
