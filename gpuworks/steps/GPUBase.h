#pragma once

#include <memory>

#include "StepFrame.h"

class GpuContext;
class TextureArray;
class gpuProgram;

// Base of the GPU steps: the step frame plus what only GPU steps need, the GPU
// context of their stage thread and the GPU objects they own.
//
// Rule of every GPU step: it holds its programs and texture arrays in
// std::unique_ptr members and makes them through remakeProgram and
// remakeArray, so that a new stream header replaces them and deleting the step
// (on its stage thread, as the runner does) releases them with it. A GPU
// step that works on frames names itself and its formats in frameIntake
// (StepFrame.h), so the frame decides for it as for the CPU steps.
//
// Runs on its stage's thread only, the thread of the stage's context.
class GPUBase : public StepFrame {
public:
    const char* className() override;

protected:
    // The stage thread's context; throws "getGPU(): ..." without one.
    static GpuContext& gpu();
    // Both throw as gpu() does on a thread without a context.
    // Releases `program`, then builds a new one from the two texts.
    static void remakeProgram(std::unique_ptr<gpuProgram>& program, const char* vertexSource,
                              const char* fragmentSource);
    // Releases `array`, then makes a new one of `count` textures of `code`.
    static void remakeArray(std::unique_ptr<TextureArray>& array, int width, int height, int count,
                            int code);
};
