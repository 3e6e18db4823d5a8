/*
 * Creates, replaces and feeds the GPU objects of the two passes. The programs are made as a pair
 * and moved into the holder once both are built, while a texture array is replaced on its own. The
 * ensure and fit functions call the build and remake functions only when what is held does not
 * serve.
 */
#include "projection_programs.h"

#include "GpuContext.h"
#include "TextureArray.h"
#include "gpuProgram.h"
#include "pointCloudResult.h"

// Defined here, where gpuProgram and TextureArray are complete: the unique_ptr members cannot
// delete the types that the header only forward declares.
ProjectionGpu::ProjectionGpu() = default;
ProjectionGpu::~ProjectionGpu() = default;

namespace {

std::unique_ptr<gpuProgram> builtProgram(const char* vertexText, const char* fragmentText) {
    std::unique_ptr<gpuProgram> program(new gpuProgram());
    program->setSources(vertexText, fragmentText);
    program->build(vertexText, fragmentText);
    return program;
}

}  // namespace

void buildProjectionPrograms(ProjectionGpu& gpu) {
    requireGPU();
    std::unique_ptr<gpuProgram> depth = builtProgram(kDepthVertexText, kDepthFragmentText);
    std::unique_ptr<gpuProgram> colour = builtProgram(kColourVertexText, kColourFragmentText);
    // activeProgram does not own its program, and the moves below free the old ones, so it is
    // cleared while the old addresses can still be compared.
    if (gpu.activeProgram == gpu.depthProgram.get() || gpu.activeProgram == gpu.colourProgram.get())
        gpu.activeProgram = nullptr;
    gpu.depthProgram = std::move(depth);
    gpu.colourProgram = std::move(colour);
}

void ensureProjectionPrograms(ProjectionGpu& gpu) {
    // One test stands for both programs, since they are set together.
    if (!gpu.depthProgram) buildProjectionPrograms(gpu);
}

void remakeTextureArray(std::unique_ptr<TextureArray>& array, int W, int H, int count, int code) {
    requireGPU();
    // Frees the old textures before the new ones are allocated, so both sets never coexist; if the
    // constructor throws, array stays null and the next fitTextureArray tries again.
    array.reset();
    array.reset(new TextureArray(W, H, count, code));
}

void fitTextureArray(std::unique_ptr<TextureArray>& array, int W, int H, int count, int code) {
    if (!array || array->count != count || array->code != code || array->width != W ||
        array->height != H)
        remakeTextureArray(array, W, H, count, code);
}

void setLensUniforms(gpuProgram& program, const pointCloudResult& model) {
    program.setUniform1f("correctionScale", static_cast<float>(model.correctionScale));
    program.setUniform1f("correctionScale_inv", static_cast<float>(model.correctionScale_inv));
    program.setUniform1f("K0", static_cast<float>(model.corr0));
    program.setUniform1f("K1", static_cast<float>(model.corr1));
    program.setUniform1f("K2", static_cast<float>(model.corr2));
    program.setUniform1f("centerX", model.center.x);
    program.setUniform1f("centerY", model.center.y);
}
