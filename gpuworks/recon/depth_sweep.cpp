/*
 * Scores the depth candidates by drawing the coarse triangles once per target texture for each
 * camera. The running sums alternate between textures: a draw samples the old sum of texture t,
 * writes the new one into the spare, and swaps the two. The constructor sets the GL state and
 * clears the sums, addCamera is called once per camera, and readSums hands the totals to the depth
 * maps at the end. The textures belong to ProjectionGpu and outlive the sweep.
 */
#include "depth_sweep.h"

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "fill_passes.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "invariant.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "trace_line.h"
#include "transform_compose.h"

namespace {

constexpr int kImageCode = 2;   // "f_1x32"
constexpr int kTargetCode = 6;  // "f_4x32"
constexpr int kImageUnit = 1;
constexpr int kAccumulatorUnit = 3;

void enableRectangleUnits() {
    // Enabling a texture target applies to the active unit alone, so each unit is selected in
    // turn; unit 0 is selected again afterwards.
    for (int unit = 0; unit < 4; ++unit) {
        gpu::glActiveTexture(GL_TEXTURE0 + unit);
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
    }
    gpu::glActiveTexture(GL_TEXTURE0);
}

}  // namespace

Matrix<float> asFloatMatrix(const Matrix<double>& m) {
    Matrix<float> out(m.rows, m.cols);
    for (int i = 0; i < m.getSize(); ++i) out.data[i] = static_cast<float>(m.data[i]);
    return out;
}

Matrix<float> cameraModelMatrix(const Matrix<double>& K, const Matrix<double>& pose) {
    Matrix<float> K4 = identityMatrixF(4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K4.at(r, c) = static_cast<float>(K.at(r, c));
    return multiply(K4, asFloatMatrix(pose));
}

DepthSweep::DepthSweep(ProjectionGpu& gpu, int W, int H, int T) : gpu(gpu), W(W), H(H) {
    GpuContext& context = requireGPU();
    ensureProjectionPrograms(gpu);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, W, H);
    enableRectangleUnits();
    fitTextureArray(gpu.imageTextures, W, H, 2, kImageCode);
    fitTextureArray(gpu.targetTextures, W, H, T, kTargetCode);
    trace_text("target");
    TextureArray& targets = *gpu.targetTextures;
    // Each pass clears the spare and swaps it into slot t, so that the first camera adds to zero
    // in each of the T textures.
    for (int t = 0; t < targets.count; ++t) {
        context.setRenderTarget(targets.spare.get());
        glClear(GL_COLOR_BUFFER_BIT);
        targets.swap(t);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    trace_text("clear ok");
    gpu.activeProgram = gpu.depthProgram.get();
}

DepthSweep::~DepthSweep() {
    if (gpu.activeProgram != nullptr) gpu.activeProgram->unbind();
    // The context is looked up again, without requiring it, because the destructor may run when
    // none is current.
    if (GpuContext* context = getGPU()) {
        context->clearProgram();
        context->unbindFramebuffer();
    }
}

void DepthSweep::addCamera(const std::vector<float>& edges, const Matrix<float>& model,
                           const DepthCandidates& candidates, const std::vector<Point3f>& triangles,
                           const Matrix<float>& O2Text, const Point3d& drawingCentre,
                           const pointCloudResult& lens) {
    GpuContext& context = requireGPU();
    TextureArray& images = *gpu.imageTextures;
    TextureArray& targets = *gpu.targetTextures;
    // The loop below runs over the textures made at construction, so candidates with another T
    // would put their offsets and the distance channel in the wrong places.
    INVARIANT(candidates.T == targets.count);
    upload_frame(images, GL_FLOAT, edges.data());
    // A budget too small for four candidates gives T = 0, and there is nothing to draw into.
    if (targets.count == 0) return;

    gpuProgram& program = *gpu.activeProgram;
    context.setRenderTarget(targets.spare.get());
    glClear(GL_COLOR_BUFFER_BIT);
    context.useProgram(&program);
    context.bindTexture(images.textures[0].get(), kImageUnit);
    program.setSampler("image0", kImageUnit);
    program.setSampler("imageAcc", kAccumulatorUnit);
    program.setUniform3f("cam1_coord", static_cast<float>(drawingCentre.x),
                         static_cast<float>(drawingCentre.y), static_cast<float>(drawingCentre.z));
    program.setUniformMatrix4("O2Text", O2Text.data, true);
    program.setUniformMatrix4("mCam0model", model.data, true);
    setLensUniforms(program, lens);

    const char* const zfacts[4] = {"zfact0", "zfact1", "zfact2", "zfact3"};
    const char* const zfs[4] = {"zf0", "zf1", "zf2", "zf3"};
    for (int t = 0; t < targets.count; ++t) {
        // The old sum is read from textures[t] while the draw goes to the spare, since OpenGL
        // leaves sampling a texture that is being rendered to undefined.
        context.bindTexture(targets.textures[t].get(), kAccumulatorUnit);
        for (int c = 0; c < 4; ++c) {
            program.setUniform1f(zfacts[c], candidates.offset(4 * t + c));
            // The flag is 1 only for the very last channel, which takes the surface distance
            // instead of a score. With N = 28 that is t = 6, c = 3, because 4 * 6 + 3 = 27.
            program.setUniform1f(zfs[c], c == 3 && 4 * t + 3 == candidates.N - 1 ? 1.0f : 0.0f);
        }
        context.setRenderTarget(targets.spare.get());
        // Pixels outside the triangles end up 0 here, whatever sum they held before. The sums
        // therefore hold only if each camera is drawn with the same triangles and the same O2Text.
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        for (const Point3f& v : triangles) glVertex3f(v.x, v.y, v.z);
        glEnd();
        targets.swap(t);
    }
}

void DepthSweep::readSums(const DepthCandidates& candidates, DepthMaps& maps) {
    TextureArray& targets = *gpu.targetTextures;
    // One buffer serves all textures in turn; at 1920 x 1080 it takes about 33 million bytes.
    std::vector<float> readBack(static_cast<size_t>(W) * H * 4);
    for (int t = 0; t < targets.count; ++t) {
        targets.readBack(readBack.data(), GL_FLOAT, t);
        takeCandidateSums(readBack.data(), t, candidates, maps);
    }
}
