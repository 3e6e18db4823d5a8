/*
 * Gives GPU steps their thread's context and replaces the programs and texture arrays they own.
 */
#include "GPUBase.h"

#include "GpuContext.h"
#include "TextureArray.h"
#include "gpuProgram.h"

const char* GPUBase::className() { return "GPUBase"; }

GpuContext& GPUBase::gpu() { return requireGPU(); }

void GPUBase::remakeProgram(std::unique_ptr<gpuProgram>& program, const char* vertexSource,
                            const char* fragmentSource) {
    // Called for its exception: without a context the old program stays in place.
    gpu();
    program.reset();
    program = std::make_unique<gpuProgram>();
    program->build(vertexSource, fragmentSource);
}

void GPUBase::remakeArray(std::unique_ptr<TextureArray>& array, int width, int height, int count,
                          int code) {
    gpu();
    // Released first, so the old and new arrays never exist together.
    array.reset();
    array = std::make_unique<TextureArray>(width, height, count, code);
}
