// The depth and colour programs on llvmpipe: they link with every uniform
// the passes set, a failed build leaves neither program, and their lens
// mapping and outputs match the CPU's through one-quad renders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl_api.h"
#include "gl_resolver.h"
#include "gpuProgram.h"
#include "lens_model.h"
#include "projection_programs.h"
#include "recon_gpu_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::readRgba;
using recon_test::ReconGpuTest;
using recon_test::rowMajor;
using recon_test::textureOf;
using recon_test::thrownText;

// Checks the depth and colour projection programs by drawing a quad over a W x H float target and
// comparing the pixels read back with the same formulas worked out on the CPU. The fixture builds
// both programs into gpu and gives the model a lens. The input textures hold their own texel
// positions, so a sampled value tells where the shader looked. Each render draws into a
// TextureArray's spare, swaps it in as layer 0 and then reads the array. A separate test makes the
// second link report failure through a replaced GL resolver. These two constants are the
// TextureArray formats used for the colour and the edge pictures.
constexpr int kRgba = 6;
constexpr int kOneChannel = 2;

// Fails the link status of the second program linked.
int links = 0;
// Must hold the real entry point before failingLinkResolver is installed, since secondLinkFails
// calls through it without a null check.
PFNGLGETOBJECTPARAMETERIVARBPROC driverParameter = nullptr;
// The driver answers first, then the answer is overwritten. Only link status queries advance the
// count, because the name is tested before the increment: the first query keeps the driver's
// value, the second reads 0, and later ones pass through again.
void APIENTRY secondLinkFails(GLhandleARB object, GLenum name, GLint* value) {
    driverParameter(object, name, value);
    if (name == GL_OBJECT_LINK_STATUS_ARB && ++links == 2) *value = 0;
}
// Replaces one entry point by name; the other names still resolve to the platform's functions, so
// shaders really compile and link.
void* failingLinkResolver(const char* name) {
    if (std::string(name) == "glGetObjectParameterivARB")
        return reinterpret_cast<void*>(&secondLinkFails);
    return gpu::platformProcAddress(name);
}

class ProjectionProgramsTest : public ReconGpuTest {
protected:
    void SetUp() override {
        ReconGpuTest::SetUp();
        capturedStdout([&] { buildProjectionPrograms(gpu); });
        // A lens with all three inverse coefficients set.
        pointCloudResult& model = state->model();
        // All three are nonzero so that a coefficient lost on its way to the shader shifts the
        // sampled positions.
        model.corr0 = 0.02;
        model.corr1 = -0.002;
        model.corr2 = 0.0002;
        model.center = Point2f{30.0f, 25.0f};
    }
    // gpu is a fixture member and would otherwise be destroyed only after ReconGpuTest::TearDown
    // has run, so its GL objects are released here first.
    void TearDown() override {
        gpu.imageTextures.reset();
        gpu.targetTextures.reset();
        gpu.depthProgram.reset();
        gpu.colourProgram.reset();
        ReconGpuTest::TearDown();
    }

    // One quad over the W x H target at z = 1, orig = window position.
    void drawQuad(float triangle) {
        // The second texture coordinate carries the triangle number. It is equal at all four
        // corners, so interpolation leaves it constant over the quad.
        glBegin(GL_QUADS);
        const float corners[4][2] = {{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
        for (const auto& c : corners) {
            glTexCoord3f(0.0f, triangle, 0.0f);
            glVertex3f(c[0], c[1], 1.0f);
        }
        glEnd();
    }
    // Maps x = 0 to -1 and x = W to 1, and y likewise with H. The zero third row puts clip z at 0
    // whatever the vertex z, so the quad at z = 1 is not clipped.
    Matrix<float> windowToClip() const {
        return rowMajor({2.0f / W, 0, 0, -1, 0, 2.0f / H, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1});
    }
    Point2f cpuMapping(float x, float y) const {
        const pointCloudResult& m = state->model();
        return applyLensCorrection(m.corr0, m.corr1, m.corr2, Point2f{x, y});
    }
    // A picture whose texel (i, j) holds its centre (i + 0.5, j + 0.5): the
    // linear filter then returns the sample position itself.
    std::vector<float> positions(int channels, int which) const {
        // With one channel, which picks the stored coordinate: 0 for x, anything else for y. With
        // four channels it is ignored and both are stored.
        std::vector<float> p;
        for (int j = 0; j < H; ++j) {
            for (int i = 0; i < W; ++i) {
                if (channels == 1) {
                    p.push_back(which == 0 ? i + 0.5f : j + 0.5f);
                } else {
                    p.insert(p.end(), {i + 0.5f, j + 0.5f, 0.0f, 1.0f});
                }
            }
        }
        return p;
    }
    // The linear filter returns the exact position only between the outermost texel centres, 0.5
    // and W - 0.5. The limits of 1 and W - 1 stay half a pixel within that range; a NaN position
    // also fails.
    bool inside(Point2f q) const { return q.x > 1 && q.x < W - 1 && q.y > 1 && q.y < H - 1; }

    ProjectionGpu gpu;
};

TEST_F(ProjectionProgramsTest, BothProgramsLinkWithEveryUniformOfThePasses) {
    ASSERT_TRUE(gpu.depthProgram && gpu.colourProgram);
    EXPECT_EQ(gpu.depthProgram->built, 1);
    EXPECT_EQ(gpu.colourProgram->built, 1);
    const char* const depth[] = {
        "O2Text", "mCam0model", "cam1_coord", "image0",          "imageAcc",
        "zfact0", "zfact1",     "zfact2",     "zfact3",          "zf0",
        "zf1",    "zf2",        "zf3",        "correctionScale", "correctionScale_inv",
        "K0",     "K1",         "K2",         "centerX",         "centerY"};
    const char* const colour[] = {
        "O2Text", "mCam1model", "image1", "correctionScale", "correctionScale_inv",
        "K0",     "K1",         "K2",     "centerX",         "centerY"};
    // A location of -1 also results when the linker drops a uniform the shader does not use, so
    // this checks use as well as spelling.
    for (const char* name : depth)
        EXPECT_NE(gpu::glGetUniformLocationARB(gpu.depthProgram->programObject, name), -1) << name;
    for (const char* name : colour)
        EXPECT_NE(gpu::glGetUniformLocationARB(gpu.colourProgram->programObject, name), -1) << name;
    // The texts are the files, byte for byte, with the extension line first.
    EXPECT_EQ(
        std::string(kDepthFragmentText).rfind("#extension GL_ARB_texture_rectangle : enable\n", 0),
        0u);
    EXPECT_EQ(
        std::string(kColourFragmentText).rfind("#extension GL_ARB_texture_rectangle : enable\n", 0),
        0u);
    EXPECT_STREQ(gpu.depthProgram->fragmentText.get(), kDepthFragmentText);
}

TEST_F(ProjectionProgramsTest, AFailedBuildLeavesNeitherProgram) {
    ProjectionGpu fresh;
    // The count is global, so it restarts here; the depth program then takes the first link query
    // and the colour program the second.
    links = 0;
    driverParameter = reinterpret_cast<PFNGLGETOBJECTPARAMETERIVARBPROC>(
        gpu::platformProcAddress("glGetObjectParameterivARB"));
    gpu::setGlResolver(&failingLinkResolver);
    std::string thrown;
    // thrownText sits inside the capture so that the exception is caught before it could leave
    // capturedStdout.
    capturedStdout([&] { thrown = thrownText([&] { buildProjectionPrograms(fresh); }); });
    gpu::setGlResolver(nullptr);
    EXPECT_EQ(thrown, "gpuProgram::Link Error");
    EXPECT_FALSE(fresh.depthProgram) << "the depth program built fine but is not kept alone";
    EXPECT_FALSE(fresh.colourProgram);
    capturedStdout([&] { ensureProjectionPrograms(fresh); });
    EXPECT_TRUE(fresh.depthProgram && fresh.colourProgram) << "a later pass builds both";
}

TEST_F(ProjectionProgramsTest, ColourProgramSamplesTheLensMappedPositionAndWritesTheTriangle) {
    std::unique_ptr<TextureArray> target(new TextureArray(W, H, 1, kRgba));
    std::unique_ptr<TextureArray> picture = textureOf(W, H, kRgba, positions(4, 0));
    gpuProgram& program = *gpu.colourProgram;
    context->setRenderTarget(target->spare.get());
    glClear(GL_COLOR_BUFFER_BIT);
    context->useProgram(&program);
    context->bindTexture(picture->textures[0].get(), 2);
    program.setSampler("image1", 2);
    program.setUniformMatrix4("O2Text", windowToClip().data, true);
    // With an identity model matrix and z = 1, dividing by z leaves the window position, so the
    // lens mapping alone decides where the picture is sampled.
    program.setUniformMatrix4(
        "mCam1model", rowMajor({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).data, true);
    setLensUniforms(program, state->model());
    drawQuad(12345.0f);
    target->swap(0);
    context->clearProgram();
    const std::vector<float> out = readRgba(*target);

    double worst = 0.0;
    int compared = 0;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const float* px = &out[(static_cast<size_t>(r) * W + c) * 4];
            // Checked before the inside test, since the triangle number does not depend on the
            // picture. 12345 is exactly representable as a float, so equality is fair.
            EXPECT_EQ(px[3], 12345.0f);
            const Point2f q = cpuMapping(c + 0.5f, r + 0.5f);
            if (!inside(q)) continue;
            worst =
                std::max({worst, std::fabs(px[0] - double(q.x)), std::fabs(px[1] - double(q.y))});
            ++compared;
        }
    }
    std::printf("colour program: corect within %.2g px of the CPU on %d pixels\n", worst, compared);
    // Guards against a vacuous pass: worst stays 0 if no pixel is compared.
    EXPECT_GT(compared, W * H / 2);
    EXPECT_LT(worst, 1e-3);
    // Shows that a shader without the lens mapping could not meet the 1e-3 bound, as it would be
    // over 0.5 px off near this corner.
    const Point2f corner = cpuMapping(2.5f, 2.5f);
    EXPECT_GT(std::hypot(corner.x - 2.5f, corner.y - 2.5f), 0.5) << "the lens moves points";
}

TEST_F(ProjectionProgramsTest, DepthProgramAddsTheLensMappedEdgesAndWritesTheDistanceLast) {
    // Offsets along the viewing ray for the three edge samples; the first is 0, so it samples the
    // mapped pixel itself.
    const float zfacts[4] = {0.0f, 0.5f, -0.25f, 1.0f};
    // Lies at z = -5 while the quad is at z = 1, so d[2] is 6 and len is at least 6. Candidate
    // depths therefore stay between 0.75 (offset -0.25) and 1.5 (offset 0.5), and the division by
    // cand[2] never meets zero.
    const float cam[3] = {0.3f, -0.2f, -5.0f};
    // The edge texture has one channel and can hold only one coordinate, so x and y of the mapping
    // take a render each.
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis == 0 ? "x" : "y");
        std::unique_ptr<TextureArray> targets(new TextureArray(W, H, 1, kRgba));
        std::vector<float> accumulated;
        // A different value per channel reveals swapped channels as well as a missing sum.
        for (int i = 0; i < W * H; ++i) accumulated.insert(accumulated.end(), {1, 2, 3, 4});
        upload_frame(*targets, GL_FLOAT, accumulated.data());
        std::unique_ptr<TextureArray> edges = textureOf(W, H, kOneChannel, positions(1, axis));
        gpuProgram& program = *gpu.depthProgram;
        context->setRenderTarget(targets->spare.get());
        glClear(GL_COLOR_BUFFER_BIT);
        context->useProgram(&program);
        context->bindTexture(edges->textures[0].get(), 1);
        // The accumulated values are sampled from layer 0 while the draw writes to the spare, so
        // no texture is read and written at once.
        context->bindTexture(targets->textures[0].get(), 3);
        program.setSampler("image0", 1);
        program.setSampler("imageAcc", 3);
        program.setUniform3f("cam1_coord", cam[0], cam[1], cam[2]);
        program.setUniformMatrix4("O2Text", windowToClip().data, true);
        program.setUniformMatrix4(
            "mCam0model", rowMajor({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).data, true);
        const char* const z[4] = {"zfact0", "zfact1", "zfact2", "zfact3"};
        const char* const f[4] = {"zf0", "zf1", "zf2", "zf3"};
        for (int k = 0; k < 4; ++k) {
            program.setUniform1f(z[k], zfacts[k]);
            // Only the last of the four is 1, matching the expected output: edge sums in the first
            // three channels, the distance in the fourth.
            program.setUniform1f(f[k], k == 3 ? 1.0f : 0.0f);
        }
        setLensUniforms(program, state->model());
        drawQuad(0.0f);
        targets->swap(0);
        context->clearProgram();
        const std::vector<float> out = readRgba(*targets);

        double worstEdge = 0.0, worstLength = 0.0;
        int compared = 0;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                const float* px = &out[(static_cast<size_t>(r) * W + c) * 4];
                const double p[3] = {c + 0.5, r + 0.5, 1.0};
                const double d[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
                const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // Compared with len alone, not 4 + len: the last channel is replaced, not
                // accumulated. Taken over every pixel, before the inside test.
                worstLength = std::max(worstLength, std::fabs(px[3] - len) / len);
                bool all = true;
                double worst = 0.0;
                for (int k = 0; k < 3; ++k) {
                    double cand[3];
                    // Moves the point by zfacts[k] along the unit vector from the camera through
                    // the pixel; the division by depth follows in the mapping call.
                    for (int i = 0; i < 3; ++i) cand[i] = p[i] + d[i] / len * zfacts[k];
                    const Point2f q = cpuMapping(static_cast<float>(cand[0] / cand[2]),
                                                 static_cast<float>(cand[1] / cand[2]));
                    all = all && inside(q);
                    // Subtracting k + 1 removes the accumulated start value, leaving the sampled
                    // coordinate. For k = 1, a pixel reading 12.5 means the edge was sampled at
                    // 10.5.
                    worst =
                        std::max(worst, std::fabs(px[k] - (k + 1) - double(axis == 0 ? q.x : q.y)));
                }
                // One candidate near the border drops the whole pixel, since worst already
                // includes its error.
                if (!all) continue;
                worstEdge = std::max(worstEdge, worst);
                ++compared;
            }
        }
        std::printf(
            "depth program (%s): corect within %.2g px, tlen within %.2g relative, %d pixels\n",
            axis == 0 ? "x" : "y", worstEdge, worstLength, compared);
        EXPECT_GT(compared, W * H / 3);
        EXPECT_LT(worstEdge, 1e-3);
        EXPECT_LT(worstLength, 1e-6);
    }
}

}  // namespace
