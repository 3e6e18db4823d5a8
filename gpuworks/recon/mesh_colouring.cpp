/*
 * Draws the mesh once for each usable sampled camera and adds every drawing to per-triangle colour
 * sums, which colourMesh turns into final colours. drawColourSums picks the cameras, lets
 * ColouringState prepare the GL state, and then loops: load pictures in batches of four, upload
 * one, draw, swap, read back, accumulate. A triangle's index travels as a texture coordinate into
 * the target's alpha, and that is how a pixel finds its sum. The depth buffer attaches to the
 * bound framebuffer, so the render target has to be set before it is created, and it must go
 * before the framebuffer is unbound.
 */
#include "mesh_colouring.h"

#include <array>
#include <cmath>
#include <string>

#include "ConsoleLine.h"
#include "GpuContext.h"
#include "Stopwatch.h"
#include "Texture.h"
#include "TextureArray.h"
#include "block_pool.h"
#include "camera_sampling.h"
#include "depth_sweep.h"
#include "fill_passes.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "handles.h"
#include "image_store.h"
#include "lens_model.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "recon_trace.h"
#include "trace_line.h"

namespace {

constexpr int kTargetCode = 6;  // "f_4x32"
constexpr int kPictureUnit = 2;
constexpr int kCameraLimit = 16;
// Added to the camera centre's distance from the origin to get the far plane: a centre 52 away
// gives 200. A point within 148 of the origin therefore cannot lie beyond it.
constexpr double kFarBeyondCentre = 148.0;
// Triangle numbers above this are not exact in the float alpha channel.
constexpr size_t kExactInFloat = 16777216;

struct ColouringCamera {
    // Points into the model's matrices, so the model must stay alive and its groups unresized
    // while the list is in use.
    const Matrix<double>* matrix = nullptr;
    int imageIndex = -1;
    int group = 0;
    int position = 0;
};

std::vector<ColouringCamera> texturingCameras(const pointCloudResult& model) {
    std::vector<ColouringCamera> cameras;
    for (const SampledCamera& s : sampleCameras(model.matrices, kCameraLimit)) {
        ColouringCamera c;
        c.matrix = &model.matrices[s.group][s.position];
        const std::vector<int32_t>& indices = model.matind[s.group];
        // A group may hold fewer image indices than matrices: with 3 matrices and 2 indices,
        // position 2 gets -1 instead of a read past the end.
        c.imageIndex = static_cast<size_t>(s.position) < indices.size() ? indices[s.position] : -1;
        c.group = s.group;
        c.position = s.position;
        cameras.push_back(c);
    }
    return cameras;
}

// Enabling a texture target applies to the active unit alone, so each unit is selected in turn.
// Unit 0 is active again on return.
void setRectangleUnits(bool on) {
    for (int unit = 0; unit < 4; ++unit) {
        gpu::glActiveTexture(GL_TEXTURE0 + unit);
        if (on) {
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
        } else {
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
        }
    }
    gpu::glActiveTexture(GL_TEXTURE0);
}

// The depth buffer of the phase on the context's framebuffer object.
class DepthBuffer {
public:
    DepthBuffer(int W, int H) {
        gpu::glGenRenderbuffersEXT(1, &name);
        gpu::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
        // The size has to equal the colour target's, because framebuffer attachments of this
        // extension must share their dimensions.
        gpu::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, W, H);
        gpu::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                          GL_RENDERBUFFER_EXT, name);
        gpu::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    // Detaching acts on whichever framebuffer is bound at this moment, so the one used for drawing
    // must still be bound.
    ~DepthBuffer() {
        gpu::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                          GL_RENDERBUFFER_EXT, 0);
        gpu::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        gpu::glDeleteRenderbuffersEXT(1, &name);
    }
    DepthBuffer(const DepthBuffer&) = delete;
    DepthBuffer& operator=(const DepthBuffer&) = delete;
    void bind() const { gpu::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name); }

private:
    GLuint name = 0;
};

// The GL state of the phase, set up and torn down around it (also when a
// camera's work throws).
class ColouringState {
public:
    ColouringState(GpuContext& context, ProjectionGpu& gpu, int W, int H) : context(context) {
        setRectangleUnits(true);
        remakeTextureArray(gpu.targetTextures, W, H, 1, kTargetCode);
        remakeTextureArray(gpu.imageTextures, W, H, 1, kTargetCode);
        traceValue(W, " cW");
        traceValue(H, " cH");
        TextureArray& target = *gpu.targetTextures;
        // Alpha carries triangle numbers starting at 0, so pixels that no triangle covers are
        // cleared to a separate marker rather than to 0.
        glClearColor(0.0f, 0.0f, 0.0f, kUncoveredAlpha);
        context.setRenderTarget(target.spare.get());
        glClear(GL_COLOR_BUFFER_BIT);
        target.swap(0);
        glClear(GL_COLOR_BUFFER_BIT);
        gpu.activeProgram = gpu.colourProgram.get();
        glEnable(GL_DEPTH_TEST);
        depth.reset(new DepthBuffer(W, H));
    }
    ~ColouringState() {
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Released by hand because members are destroyed only after this body, when
        // unbindFramebuffer would already have run.
        depth.reset();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        context.clearProgram();
        context.unbindFramebuffer();
        setRectangleUnits(false);
    }
    ColouringState(const ColouringState&) = delete;
    ColouringState& operator=(const ColouringState&) = delete;

    void startDrawing() const {
        depth->bind();
        glEnable(GL_CULL_FACE);
        glShadeModel(GL_FLAT);
        glCullFace(GL_BACK);
        // Depth is cleared to 1.0, so LEQUAL also admits fragments exactly on the far plane; at
        // equal depth the triangle drawn later wins.
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // glClear obeys the depth mask: with writes off, the depth clear before each camera would
        // do nothing.
        glDepthMask(GL_TRUE);
    }

private:
    GpuContext& context;
    std::unique_ptr<DepthBuffer> depth;
};

struct MeshArrays {
    // The two lists run in parallel, with one number per corner and three entries per triangle.
    std::vector<Point3f> positions;
    std::vector<float> triangleNumbers;
};

// Expands the indexed mesh into separate corners, since a vertex shared by several triangles needs
// a different number in each of them.
MeshArrays meshArrays(const std::vector<Point3d>& vertices,
                      const std::vector<TriangleIndex>& triangles) {
    MeshArrays arrays;
    auto at = [&](int i) {
        const Point3d& v = vertices[static_cast<size_t>(i)];
        return Point3f{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    const int count = static_cast<int>(vertices.size());
    for (size_t t = 0; t < triangles.size(); ++t) {
        const TriangleIndex& tri = triangles[t];
        // A triangle with an index out of range is left out, but the others keep their own
        // numbers: if the second of three is bad, the list reads 0, 0, 0, 2, 2, 2. The sums
        // therefore still line up with `triangles`.
        if (tri.i0 < 0 || tri.i1 < 0 || tri.i2 < 0 || tri.i0 >= count || tri.i1 >= count ||
            tri.i2 >= count)
            continue;
        arrays.positions.insert(arrays.positions.end(), {at(tri.i0), at(tri.i1), at(tri.i2)});
        // All three corners get the same number, so it does not vary across the face.
        arrays.triangleNumbers.insert(arrays.triangleNumbers.end(), 3, static_cast<float>(t));
    }
    return arrays;
}

void drawMesh(const MeshArrays& arrays) {
    if (arrays.positions.size() < 3) return;
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i < arrays.positions.size(); ++i) {
        // The texture coordinate must be set before glVertex3f, which takes the current one with
        // it.
        glTexCoord3f(0.0f, arrays.triangleNumbers[i], 0.0f);
        const Point3f& p = arrays.positions[i];
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
}

double lengthOf(const Point3d& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

}  // namespace

TriangleColourSums drawColourSums(ProjectionGpu& gpu, const std::vector<Point3d>& vertices,
                                  const std::vector<TriangleIndex>& triangles,
                                  const pointCloudResult& model, imageStore& images,
                                  BlockPool& blocks) {
    GpuContext& context = requireGPU();
    TriangleColourSums sums(triangles.size());
    trace_text("go texturing");
    // 16777216 is 2^24. Triangle 16777217 rounds to 16777216 as a float, so both add to one sum.
    // This is only reported and the drawing goes on.
    if (triangles.size() > kExactInFloat)
        ConsoleLine() << "mesh colouring: " << triangles.size()
                      << " triangles; those above 16777216 share colours in the float alpha\n";
    const std::vector<ColouringCamera> cameras = texturingCameras(model);
    const int W = model.W, H = model.H;
    // Has to precede ColouringState, whose constructor picks up the colour program.
    ensureProjectionPrograms(gpu);
    {
        // The enclosing block ends the GL state before the sums are returned, and equally when a
        // camera throws.
        ColouringState state(context, gpu, W, H);
        const Matrix<double> K = intrinsicMatrix(model);
        const MeshArrays arrays = meshArrays(vertices, triangles);
        std::vector<float> drawing(static_cast<size_t>(W) * H * 4);
        gpuProgram& program = *gpu.activeProgram;
        context.useProgram(&program);
        TextureArray& target = *gpu.targetTextures;
        TextureArray& picture = *gpu.imageTextures;
        context.setRenderTarget(target.spare.get());
        std::array<std::vector<float>, 4> buffers;
        // Separate bools, unlike the packed bits of a vector<bool>, so the workers can each write
        // their own entry at the same time.
        std::array<bool, 4> readable{};
        trace_text("full OK");
        state.startDrawing();

        const int M = static_cast<int>(cameras.size());
        for (int k = 0; k < M; ++k) {
            Stopwatch timer(("proj" + std::to_string(M - k)).c_str());
            images.trimImageCache();
            // Every fourth camera loads the next batch. With M = 6, k = 4 loads cameras 4 and 5
            // and skips t = 2 and 3, whose slots keep old contents that the loop never reaches.
            if (k % 4 == 0) {
                blocks.run(4, [&](int block, int begin, int end) {
                    for (int t = begin; t < end; ++t) {
                        if (k + t < M)
                            readable[block] = fillPictureBuffer(images, cameras[k + t].imageIndex,
                                                                W, H, buffers[block]);
                    }
                });
            }
            const ColouringCamera& camera = cameras[k];
            // Waits for earlier drawing to complete before the picture texture is overwritten.
            glFinish();
            upload_frame(picture, GL_FLOAT, buffers[k % 4].data());
            glFinish();
            traceValue(k % 4, " ii%THREADS");
            // Tested before splitPose and the projection, which work on the pose. Skipping here
            // leaves the sums untouched.
            if (!isPose(*camera.matrix)) {
                ConsoleLine() << "mesh colouring: camera " << camera.position << " of group "
                              << camera.group << " is not a pose, left out\n";
                noteFailureGoneOn();
                continue;
            }
            if (!readable[k % 4]) continue;
            const Matrix<double>& m = *camera.matrix;
            Point3d centre;
            splitPose(m, centre);
            const float far = static_cast<float>(lengthOf(centre) + kFarBeyondCentre);
            const Matrix<float> O2Text = asFloatMatrix(multiply(projectionMatrix(model, far), m));
            const Matrix<float> model1 = cameraModelMatrix(K, m);
            glClearDepth(1.0);
            // Colour is cleared too: triangle numbers left from the previous camera would
            // otherwise be summed a second time.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            program.setUniformMatrix4("mCam1model", model1.data, true);
            program.setUniformMatrix4("O2Text", O2Text.data, true);
            setLensUniforms(program, model);
            context.bindTexture(picture.textures[0].get(), kPictureUnit);
            program.setSampler("image1", kPictureUnit);
            drawMesh(arrays);
            // Drawing goes to the spare texture; the swap brings it to index 0, which readBack
            // then reads.
            target.swap(0);
            target.readBack(drawing.data(), GL_FLOAT, 0);
            accumulateDrawing(drawing.data(), W * H, sums);
        }
    }
    return sums;
}

std::vector<Point3d> colourMesh(ProjectionGpu& gpu, const std::vector<Point3d>& vertices,
                                const std::vector<TriangleIndex>& triangles,
                                const pointCloudResult& model, imageStore& images,
                                BlockPool& blocks) {
    // The sums are complete over all cameras before any mean is taken, so the neighbour fill sees
    // final values.
    const TriangleColourSums sums = drawColourSums(gpu, vertices, triangles, model, images, blocks);
    return triangleColours(triangles, vertices.size(), sums);
}
