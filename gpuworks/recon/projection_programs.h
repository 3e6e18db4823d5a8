#pragma once

#include <memory>

class TextureArray;
class gpuProgram;
class pointCloudResult;

// The GPU objects of the reconstruction's two passes, the depth projection
// and the mesh colouring: both programs, the program of the running pass and
// the two texture arrays, which each pass remakes when they do not fit it.
// Owned by the reconstruction step and released with it, on its stage
// thread (the thread of the GPU context they were made in); used only there.
struct ProjectionGpu {
    ProjectionGpu();
    ~ProjectionGpu();
    ProjectionGpu(const ProjectionGpu&) = delete;
    ProjectionGpu& operator=(const ProjectionGpu&) = delete;

    std::unique_ptr<gpuProgram> depthProgram;
    std::unique_ptr<gpuProgram> colourProgram;
    gpuProgram* activeProgram = nullptr;
    std::unique_ptr<TextureArray> imageTextures;
    std::unique_ptr<TextureArray> targetTextures;
};

// Builds the depth and the colour program (shaders/, embedded byte for
// byte). Both or none: a failed build throws the program's text
// ("gpuProgram::Compile Vert Error", "... Frag ...", "gpuProgram::Link
// Error") and leaves both members as they were, so a later pass tries again
// and no pass binds a program that was not built. Needs the calling thread's
// GPU context ("getGPU(): ...").
void buildProjectionPrograms(ProjectionGpu& gpu);
// buildProjectionPrograms when depthProgram is null.
void ensureProjectionPrograms(ProjectionGpu& gpu);

// Releases `array` and makes `count` textures of `code` anew, W x H (the
// calling thread's GPU context, "getGPU(): ..." without one).
void remakeTextureArray(std::unique_ptr<TextureArray>& array, int W, int H, int count, int code);
// remakeTextureArray unless `array` holds `count` W x H textures of `code`
// already (an array of another frame size would be read back past the
// caller's buffers).
void fitTextureArray(std::unique_ptr<TextureArray>& array, int W, int H, int count, int code);

// The lens uniforms of both fragment stages from the model, as floats:
// "correctionScale", "correctionScale_inv", the inverse coefficients "K0",
// "K1", "K2" (corr0 .. corr2, the ones correctPoint applies) and the
// principal point "centerX", "centerY". `program` must be current.
void setLensUniforms(gpuProgram& program, const pointCloudResult& model);

// The embedded texts.
extern const char kDepthVertexText[];
extern const char kDepthFragmentText[];
extern const char kColourVertexText[];
extern const char kColourFragmentText[];
