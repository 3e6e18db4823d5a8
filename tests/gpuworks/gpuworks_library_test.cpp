// gpuworks as `run` loads it: the step init makes the stage thread's context,
// on which the copy program ping-pongs textures exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GpuContext.h"
#include "Texture.h"
#include "TextureArray.h"
#include "handles.h"
#include "support/event_items.h"
#include "support/gl_context_fixture.h"
#include "support/gpu_copy_pass.h"
#include "support/step_harness.h"

namespace {

const std::string kGpuworks = GPUWORKS_LIBRARY;
const std::string kGpuSteps = TEST_GPU_STEPS_LIBRARY;

// The list is read under the pool's mutex, as other threads may take or return handles. Tests use
// differences of this number, not its value.
size_t free_handles() {
    HandlePool* pool = harness_pool();
    std::lock_guard<std::mutex> lock(pool->mutex);
    return pool->freeList.size();
}

// The init step of the loaded library, made and deleted with its texts kept.
class InitStep {
public:
    // Creation reports on both streams, so both are captured around it and each text can be
    // compared in full.
    explicit InitStep(const StepLibrary& library) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        step = library.create("init");
        madeOut = testing::internal::GetCapturedStdout();
        madeErr = testing::internal::GetCapturedStderr();
    }
    ~InitStep() {
        // Skipped if the test has already called remove(); otherwise the context goes here, before
        // the fixture's library is unloaded.
        if (step) remove();
    }
    void remove() {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // Reset inside the capture, because the closing texts are printed by the step's
        // destructor.
        step.reset();
        deletedOut = testing::internal::GetCapturedStdout();
        deletedErr = testing::internal::GetCapturedStderr();
    }

    std::unique_ptr<cChain> step;
    std::string madeOut, madeErr, deletedOut, deletedErr;
};

// Formats the address with operator<< of a stream, to match how it appears in the step's messages.
std::string pointer_text(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

std::vector<uint8_t> rgba_pattern(int width, int height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 256 * 37 + 64 * 11 = 10176, which is 192 modulo 256.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 4 * 11);
    return bytes;
}

class GpuworksLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { prepare_gpu_test_process(); }
    // A member of the fixture, so it is loaded before SetUp and outlives the steps that are local
    // to a test body; their code must stay loaded until they are deleted.
    StepLibrary library{kGpuworks};
};

}  // namespace

TEST_F(GpuworksLibraryTest, InitMakesTheThreadsContextAndDeletingItDestroysIt) {
    EXPECT_EQ(library.typeIn("init"), "ANY::ANY");
    EXPECT_EQ(library.typeOut("init"), "ANY::ANY");
    InitStep init(library);
    ASSERT_TRUE(init.step);
    // Called from the test's side, so it also shows that the test and the loaded library share one
    // handle pool.
    GpuContext* context = getGPU();
    ASSERT_NE(context, nullptr) << "the library's context is this thread's";
    EXPECT_EQ(getGPUA(0), context);
    EXPECT_EQ(init.madeErr, "\n GPU=" + pointer_text(context) + "\n\ntid =0");
    EXPECT_NE(init.madeOut.find(" opengl_version\n"), std::string::npos);
    EXPECT_STREQ(init.step->className(), "GPUInit");
    EXPECT_EQ(init.step->typeIn, "ANY::ANY");

    // Deleted explicitly so that the closing texts and the emptied entries can be checked within
    // the test.
    init.remove();
    EXPECT_EQ(init.deletedErr, "\nGPU=close " + pointer_text(context) + "\n");
    EXPECT_EQ(init.deletedOut,
              "    ~GpuContext \"~GpuContext\"\nKilled window... Take care now. Bye, bye then.\n");
    EXPECT_EQ(getGPU(), nullptr);
    EXPECT_EQ(getGPUA(0), nullptr);
}

TEST_F(GpuworksLibraryTest, InitPassesEveryItemUnchangedWhenLinked) {
    InitStep init(library);
    psv header = make_header(8, 6, "CPU::u_1x16");
    // The same header is sent again once a next step is linked; the count of 3 below shows that
    // this first one was not held back.
    init.step->put(header);  // no next step: nothing happens
    Collector out;
    init.step->setNext(&out);
    psv data = make_data(5);
    psv end = make_end();
    init.step->put(header);
    init.step->put(data);
    init.step->put(end);
    ASSERT_EQ(out.passed.size(), 3u);
    // The types 1001, 1002 and 1003 stand for header, data and end, here in the order they were
    // put.
    EXPECT_EQ(out.passed[0].eventType, 1001);
    EXPECT_EQ(out.passed[1].eventType, 1002);
    EXPECT_EQ(out.passed[1].item["handle"].rInt(), 5);
    EXPECT_EQ(out.passed[2].eventType, 1003);
}

TEST_F(GpuworksLibraryTest, CopyProgramPingPongsRectangleTexturesExactly) {
    InitStep init(library);
    GpuContext& context = requireGPU();
    // One common size and one small odd one, where a wrong row length or a shift by half a texel
    // would show.
    for (auto [width, height] : {std::pair{640, 480}, std::pair{7, 5}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        TextureArray array(width, height, 1, 18);
        std::vector<uint8_t> pattern = rgba_pattern(width, height);
        upload_texture(*array.textures[0], GL_UNSIGNED_BYTE, pattern.data());
        // Ten passes at scale 1 let even a slight rounding error add up before the exact
        // comparison.
        for (int pass = 0; pass < 10; ++pass) copy_pass(context, array, 1.0f);
        std::vector<uint8_t> back(pattern.size());
        read_texture(array, GL_UNSIGNED_BYTE, back.data());
        EXPECT_TRUE(back == pattern);
    }
}

TEST_F(GpuworksLibraryTest, CopyProgramScalesFloatTexturesExactly) {
    InitStep init(library);
    GpuContext& context = requireGPU();
    const int width = 33, height = 17;
    TextureArray array(width, height, 1, 6);
    std::vector<float> values(static_cast<size_t>(width) * height * 4);
    // Runs from -900 to 2243 * 0.75 - 900 = 782.25, so values clamped to 0..1 on the way would be
    // noticed.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.75f - 900.0f;
    upload_texture(*array.textures[0], GL_FLOAT, values.data());
    copy_pass(context, array, 0.5f);
    copy_pass(context, array, 0.5f);
    std::vector<float> back(values.size());
    read_texture(array, GL_FLOAT, back.data());
    size_t wrong = 0;
    // Two passes at 0.5 give 0.25. Scaling by powers of two loses nothing for these values, so ==
    // is right. Mismatches are counted to report one failure instead of up to 2244.
    for (size_t i = 0; i < values.size(); ++i) wrong += back[i] == values[i] * 0.25f ? 0 : 1;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(GpuworksLibraryTest, GpuStepOwnsItsTexturesUntilItIsDeleted) {
    StepLibrary gpuSteps(kGpuSteps);
    InitStep init(library);
    // Read after init, so the context's own handle is not part of the difference.
    size_t before = free_handles();
    {
        StepUnderTest copy(gpuSteps, "gpucopy");
        EXPECT_STREQ(copy.step->className(), "TestGpuCopy");
        copy.putCopy(make_header(7, 5, "CPU::u_1x16"));
        EXPECT_EQ(before - free_handles(), 2u) << "one texture and the spare";
        copy.putCopy(make_header(9, 3, "CPU::u_1x16"));
        // Still 2 and not 4: the textures of the first header are given back when the second
        // arrives.
        EXPECT_EQ(before - free_handles(), 2u) << "a new header replaces them";
        copy.putCopy(make_data(1));
        testing::internal::CaptureStdout();
        copy.putCopy(make_end());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("gpucopy exact 1 of 1\n"),
                  std::string::npos);
        EXPECT_EQ(copy.out.count(1002), 1);
    }
    // The step has left its block while `init` is still alive, so its textures were released with
    // their context present.
    EXPECT_EQ(free_handles(), before);
}

// Contexts are found per thread, and no init step has run on this new one, so the header must be
// refused.
TEST_F(GpuworksLibraryTest, GpuStepOnAThreadWithoutContextThrows) {
    StepLibrary gpuSteps(kGpuSteps);
    std::string thrown;
    std::thread stage([&] {
        StepUnderTest copy(gpuSteps, "gpucopy");
        // Caught inside the thread, since an exception that leaves the function of a std::thread
        // ends the process.
        try {
            copy.putCopy(make_header(7, 5, "CPU::u_1x16"));
        } catch (const char* text) {
            thrown = text;
        }
    });
    // `thrown` is written by the other thread, so it may be read only after the join.
    stage.join();
    EXPECT_NE(thrown.find("getGPU()"), std::string::npos) << thrown;
}
