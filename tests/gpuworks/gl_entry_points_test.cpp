// The GL wrappers, the resolver behind them and GL error reporting.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "gl_api.h"
#include "gl_entry_table.h"
#include "gl_errors.h"
#include "gl_resolver.h"
#include "gl_test_hooks.h"
#include "support/gl_context_fixture.h"

namespace {

// Exercises the GL wrappers through two replaceable hooks: the resolver that finds entry points
// and the reader that supplies error codes. Tests install a plain function as hook, so its state,
// the lookup counts and the queued errors, lives in variables at namespace scope. The fixture puts
// both hooks back after each test. Error checks go through thrown_by_check(), which collects the
// thrown text and the printed text of one call.
std::map<std::string, int> lookups;

void* counting_resolver(const char* name) {
    ++lookups[name];
    // Hands over the real address, so wrappers still reach the driver while they are counted.
    return gpu::platformProcAddress(name);
}

void* resolving_nothing(const char*) { return nullptr; }

std::deque<GLenum> queuedErrors;

// Behaves like glGetError: one code per call, oldest first, then GL_NO_ERROR.
GLenum queued_error() {
    if (queuedErrors.empty()) return GL_NO_ERROR;
    GLenum code = queuedErrors.front();
    queuedErrors.pop_front();
    return code;
}

// The text thrown by checkGLError; empty when it did not throw.
std::string thrown_by_check(const char* file, int line, std::string& out) {
    std::string thrown;
    testing::internal::CaptureStdout();
    // The return value is checked only when nothing is thrown. The handler needs a plain char*, as
    // a thrown const char* would not match it.
    try {
        EXPECT_EQ(gpu::checkGLError(file, line), 0);
    } catch (char* text) {
        thrown = text;
    }
    // Read after the handler, so the capture is closed whether or not the check threw.
    out = testing::internal::GetCapturedStdout();
    return thrown;
}

// Restores the platform resolver and the driver's errors after each test.
class GlEntryPointsTest : public GlContextTest {
protected:
    void TearDown() override {
        // Null selects the default hook. Both are reset before the base TearDown, which therefore
        // runs without a test's replacements.
        gpu::setGlResolver(nullptr);
        gpu::setGlErrorReader(nullptr);
        GlContextTest::TearDown();
    }
};

}  // namespace

TEST(GlEntryPoints, SixtyTwoWrappersOfWhichNineIgnoreTheSwitch) {
    EXPECT_EQ(gpu::entryPointCount(), 62);
    int unguarded = 0;
    // The call table marks wrappers that ignore the switch with guarded = false; adding or
    // removing a wrapper means updating these totals.
    for (const GlEntryCall& call : gl_entry_calls()) unguarded += call.guarded ? 0 : 1;
    EXPECT_EQ(unguarded, 9);
}

TEST(GlErrorString, NamesEveryListedCodeAndNoOther) {
    const struct {
        GLenum code;
        const char* text;
    } cases[] = {{0, "NO_ERROR"},
                 {1280, "GL_INVALID_ENUM"},
                 {1281, "GL_INVALID_VALUE"},
                 {1282, "GL_INVALID_OPERATION"},
                 {1283, "GL_STACK_OVERFLOW"},
                 {1284, "GL_STACK_UNDERFLOW"},
                 {1285, "GL_OUT_OF_MEMORY"},
                 {1286, "GL_INVALID_FRAMEBUFFER_OPERATION_EXT"},
                 {32817, "GL_TABLE_TOO_LARGE"},
                 {1287, "UNKNOW ERROR"},
                 {0x9999, "UNKNOW ERROR"}};
    // The last two codes have no name and share the fallback text, whose spelling is matched
    // exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(gpu::glErrorString(c.code), c.text);
    }
}

TEST_F(GlEntryPointsTest, StackUnderflowPrintsFiveLinesAndThrowsTheFirst) {
    glMatrixMode(GL_MODELVIEW);
    // The modelview stack starts with a single matrix, so popping it raises the error.
    glPopMatrix();
    std::string out;
    std::string thrown = thrown_by_check("step.h", 42, out);
    EXPECT_EQ(thrown, "glError in file step.h @ line 42: GL_STACK_UNDERFLOW\n");
    // Only the first line is thrown, newline included; the limits are just printed. Their values
    // are those expected of the fixture's context.
    EXPECT_EQ(
        out,
        "glError in file step.h @ line 42: GL_STACK_UNDERFLOW\n"
        "GL_RED_BITS      8\nGL_GREEN_BITS  8\nGL_BLUE_BITS    8\nGL_MAX_TEXTURE_SIZE    16384\n");
    EXPECT_EQ(thrown_by_check("step.h", 43, out), "") << "the error was read";
    EXPECT_EQ(out, "");
}

TEST_F(GlEntryPointsTest, EachCheckReadsOneQueuedErrorAndNamesUnknownCodes) {
    gpu::setGlErrorReader(&queued_error);
    // Two codes need two checks. A check that emptied the queue at once would leave the second
    // with nothing to report.
    queuedErrors = {GL_INVALID_ENUM, 0x0507};
    std::string out;
    EXPECT_EQ(thrown_by_check("a", 1, out), "glError in file a @ line 1: GL_INVALID_ENUM\n");
    EXPECT_EQ(thrown_by_check("a", 2, out), "glError in file a @ line 2: UNKNOW ERROR\n");
    EXPECT_EQ(thrown_by_check("a", 3, out), "");
    EXPECT_EQ(gpu::checkGLErrorLine(4), 0);
}

TEST_F(GlEntryPointsTest, MissingEntryPointIsReportedOnEveryCallAndGivesZero) {
    gpu::setGlResolver(&resolving_nothing);
    for (const GlEntryCall& call : gl_entry_calls()) {
        SCOPED_TRACE(call.name);
        // The second round shows that a failed lookup is not remembered in silence: the message
        // must come again.
        for (int round = 0; round < 2; ++round) {
            testing::internal::CaptureStdout();
            // Kept in a variable until the capture ends, so that a failure message cannot mix with
            // the captured text.
            bool zero = call.callReturnsZero();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), call.name + "notFound\n");
            EXPECT_TRUE(zero);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "nothing reached the driver";
}

TEST_F(GlEntryPointsTest, EntryPointIsLookedUpOnceAndThenCalled) {
    lookups.clear();
    gpu::setGlResolver(&counting_resolver);
    for (int unit = 0; unit < 3; ++unit) gpu::glActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_EQ(lookups["glActiveTexture"], 1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The last unit set is active, so the calls after the first lookup reached the driver too.
    EXPECT_EQ(active, GL_TEXTURE2);
    // A new resolver starts from unresolved cells.
    gpu::setGlResolver(&counting_resolver);
    gpu::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(lookups["glActiveTexture"], 2);
}

TEST_F(GlEntryPointsTest, InfoLogOfCleanShaderPrintsNothing) {
    GLhandleARB shader = gpu::glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    const char* text = "void main() { gl_FragColor = vec4(1.0); }";
    // A null length array means the source ends at its terminating zero.
    gpu::glShaderSourceARB(shader, 1, &text, nullptr);
    gpu::glCompileShaderARB(shader);
    // Starts after compilation, so only the output of printInfoLog is judged.
    testing::internal::CaptureStdout();
    gpu::printInfoLog(shader);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    gpu::glDeleteObjectARB(shader);
}
