#pragma once

#include <cstdint>
#include <memory>

#include "GPUBase.h"

class TextureArray;

// Test GPU step "gpucopy": for each data item it uploads a patterned RGBA8
// rectangle image of the stream's frame size (code 18), runs the copy program
// of its stage's context over it three times at Scale 1, reads it back and
// throws when a byte differs; the item passes on unchanged. Its end line
// "gpucopy exact <n> of <frames>" counts the exact frames of all its streams.
class TestGpuCopy : public GPUBase {
public:
    TestGpuCopy();
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& item) override;

private:
    std::unique_ptr<TextureArray> textures;
    int frames = 0;
    int exact = 0;
};

// The test pattern: byte `channel` of pixel (x, y) of frame `frame`.
uint8_t gpu_test_pattern(int x, int y, int channel, int frame);
