// gpuProgram: build, failures with their echoes, rebuild, release, sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "GpuContext.h"
#include "gl_api.h"
#include "gl_resolver.h"
#include "gpuProgram.h"
#include "support/gl_context_fixture.h"

namespace {

// The two broken texts below differ from good ones by a missing semicolon, which the compiler must
// reject.
const char* const kVertex = "void main() { gl_Position = gl_Vertex; }";
const char* const kFragment = "uniform float gain; void main() { gl_FragColor = vec4(gain); }";
const char* const kBrokenFragment = "void main() { gl_FragColor = vec4(1.0) }";
const char* const kBrokenVertex = "void main() { gl_Position = gl_Vertex }";

// The driver's glIsProgram / glIsShader, outside the layer.
bool driver_knows(const char* query, GLuint name) {
    using Query = GLboolean(APIENTRY*)(GLuint);
    // Fetched from the platform, so the answer comes from the driver even if a wrapper of the
    // layer were wrong.
    auto function = reinterpret_cast<Query>(gpu::platformProcAddress(query));
    return function(name) == GL_TRUE;
}

// Returns the thrown text, or "" if the build succeeded. The capture ends after the handler, so
// `out` also holds what was printed on the way to the exception.
std::string failure_of_build(gpuProgram& program, const char* vertex, const char* fragment,
                             std::string& out) {
    std::string thrown;
    testing::internal::CaptureStdout();
    try {
        program.build(vertex, fragment);
    } catch (const char* text) {
        thrown = text;
    }
    out = testing::internal::GetCapturedStdout();
    return thrown;
}

}  // namespace

using GpuProgramTest = GlContextTest;

// With both shaders broken the vertex error alone is expected: compilation stops at the first
// failure, and the vertex shader comes first.
TEST_F(GpuProgramTest, BrokenShaderIsEchoedAndItsErrorThrownVertexFirst) {
    const struct {
        const char* name;
        const char* vertex;
        const char* fragment;
        const char* error;
        const char* echoed;
    } cases[] = {
        {"fragment", kVertex, kBrokenFragment, "gpuProgram::Compile Frag Error", kBrokenFragment},
        {"vertex", kBrokenVertex, kFragment, "gpuProgram::Compile Vert Error", kBrokenVertex},
        {"both", kBrokenVertex, kBrokenFragment, "gpuProgram::Compile Vert Error", kBrokenVertex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpuProgram program;
        std::string out;
        EXPECT_EQ(failure_of_build(program, c.vertex, c.fragment, out), c.error);
        EXPECT_NE(out.find("InfoLog:\n"), std::string::npos) << out;
        // The output must end with the source and then the error text, with no newline after it.
        // What the driver writes into the log before that is left open.
        std::string tail = "\n" + std::string(c.echoed) + "\n" + c.error;
        // Without this, a shorter output would make the unsigned difference below wrap and substr
        // throw.
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
        // `built` is 1 even after a failure, so it does not show that a program can be used;
        // programObject does.
        EXPECT_EQ(program.built, 1);
        EXPECT_EQ(program.programObject, 0u) << "nothing is linked";
    }
}

TEST_F(GpuProgramTest, BuildingAgainReleasesTheEarlierObjects) {
    gpuProgram program;
    program.build(kVertex, kFragment);
    // Kept aside because the next build overwrites the fields.
    GLhandleARB first[] = {program.programObject, program.vertexShader, program.fragmentShader};
    ASSERT_TRUE(driver_knows("glIsProgram", first[0]));
    ASSERT_TRUE(driver_knows("glIsShader", first[1]));
    program.setSources(kVertex, kFragment);
    // The program's own copies serve as input here, so build must not free or replace them while
    // it releases the earlier objects.
    program.build(program.vertexText.get(), program.fragmentText.get());
    EXPECT_FALSE(driver_knows("glIsProgram", first[0]));
    // OpenGL keeps a deleted shader alive while it is attached to a program, so this also shows
    // that the old program let go of it.
    EXPECT_FALSE(driver_knows("glIsShader", first[1]));
    EXPECT_FALSE(driver_knows("glIsShader", first[2]));
    EXPECT_TRUE(driver_knows("glIsProgram", program.programObject));
    EXPECT_STREQ(program.vertexText.get(), kVertex) << "the source copies stay";

    GLhandleARB second = program.programObject;
    program.release();
    EXPECT_FALSE(driver_knows("glIsProgram", second));
    EXPECT_EQ(program.built, 0);
    // The handles are unsigned, so one sum checks that all three were cleared.
    EXPECT_EQ(program.programObject + program.vertexShader + program.fragmentShader, 0u);
    EXPECT_FALSE(program.vertexText);
    EXPECT_FALSE(program.fragmentText);
    program.release();  // a cleared program has nothing to delete
}

TEST_F(GpuProgramTest, UniformsAreSetByNameAndMissingOnesReported) {
    gpuProgram program;
    program.build(kVertex, kFragment);
    // The program must be current first, because glUniform calls act on the program in use.
    context->useProgram(&program);
    testing::internal::CaptureStdout();
    program.setUniform1f("gain", 0.25f);
    program.setUniform1f("xs", 1.0f);
    // The full output is compared: "gain" is set silently and just the unknown name is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No such uniform named \"xs\"\n");
    GLfloat gain = 0;
    using GetUniform = void(APIENTRY*)(GLuint, GLint, GLfloat*);
    auto get = reinterpret_cast<GetUniform>(gpu::platformProcAddress("glGetUniformfv"));
    get(program.programObject, gpu::glGetUniformLocation(program.programObject, "gain"), &gain);
    // 0.25 is a power of two and exact in a float, so no tolerance is needed.
    EXPECT_EQ(gain, 0.25f);
    // The missing uniform must not leave an OpenGL error behind either.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context->useProgram(nullptr);
}

// Needs no context and so no fixture: text is copied and read, but nothing is compiled.
TEST(GpuProgramSources, CopiesKeepExactBytesAndFilesReadWhole) {
    gpuProgram program;
    program.setSources("a\tb\n", "");
    // A second call replaces both texts, including a vertex text made of white space alone, which
    // must not be trimmed.
    program.setSources(" \t\n", "x");
    EXPECT_STREQ(program.vertexText.get(), " \t\n");
    EXPECT_STREQ(program.fragmentText.get(), "x");

    std::string directory = testing::TempDir();
    std::string empty = directory + "empty.frag", text = directory + "text.vert";
    // Opening and flushing the stream without writing creates a file of length 0.
    std::ofstream(empty, std::ios::binary).flush();
    // Binary mode keeps "\r\n" as two bytes on every platform, so the reader must return them
    // untouched.
    std::ofstream(text, std::ios::binary) << "line\r\n\tend";
    EXPECT_EQ(program.loadSources(text.c_str(), empty.c_str()), 1);
    EXPECT_STREQ(program.vertexText.get(), "line\r\n\tend");
    // An empty file gives an empty text, not a null pointer, which EXPECT_STREQ would reject.
    EXPECT_STREQ(program.fragmentText.get(), "");

    std::unique_ptr<char[]> kept(new char[2]{'k', '\0'});
    // On failure the result is 0 and the caller's earlier buffer is kept, so a missing file does
    // not lose a loaded source.
    EXPECT_EQ(readShaderFile(kept, (directory + "missing.frag").c_str()), 0);
    EXPECT_STREQ(kept.get(), "k");
}
