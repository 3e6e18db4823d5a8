// ccap and ccap1 as `run` loads them from pixworks.
#include <gtest/gtest.h>
#include <unistd.h>

#include "capture_rig.h"

// Loads ccap and ccap1 by name from the pixworks library and drives them as a stage would: a
// header first, then the stage's item again and again. For ccap the tests check how count_max
// turns data into the end of the stream and that the same texture is passed each time. For ccap1
// they check that a missing camera makes the header itself fail.
TEST(CaptureLibrary, CcapPassesItsTextureUntilItsLimitThenEndsTheSource) {
    for (int limit : {0, 2}) {
        SCOPED_TRACE("count_max " + std::to_string(limit));
        StepUnderTest ccap(pixworks(), "ccap");
        psv stage = stage_item();
        int calls = 0;
        std::string output = stdout_of([&] {
            psv header = make_header(6, 4, nullptr);
            set_group_int(header, "capture", "count_max", limit);
            ccap.put(header);
            calls = run_stage(*ccap.step, stage, 50);
        });
        // With a limit of 2, two calls pass data and the third passes the end frame, so 3 calls
        // are counted. The collector then holds 5 items: header, two data, end frame and the
        // stage's own end.
        EXPECT_EQ(calls, limit + 1);
        const auto& passed = ccap.out.passed;
        ASSERT_EQ(passed.size(), static_cast<size_t>(limit) + 3);
        EXPECT_EQ(passed[0].item["dataFormat"].rString(), "CPU::u_1x16");
        for (int i = 1; i <= limit + 1; ++i) {
            EXPECT_EQ(passed[i].eventType, i <= limit ? CT_DATA : CT_END);
            ASSERT_TRUE(passed[i].hasPixels);
            EXPECT_EQ(passed[i].handle, passed[1].handle) << "always the step's one texture";
            EXPECT_EQ(passed[i].pixels.dx, 6);
            // 5,3 is the last pixel of the 6 x 4 texture.
            EXPECT_EQ(sample_at<uint16_t>(passed[i].pixels, 5, 3), 0);
        }
        EXPECT_EQ(passed.back().eventType, CT_END);
        EXPECT_NE(output.find("    CPUCap time = "), std::string::npos) << output;
    }
}

TEST(CaptureLibrary, CcapWithoutALimitKeepsTheSourceRunning) {
    StepUnderTest ccap(pixworks(), "ccap");
    psv stage = stage_item();
    stdout_of([&] {
        psv header = make_header(6, 4, "CPU::u_1x16");
        ccap.put(header);
        // With no count_max set, the loop stops at its own cap of 30 calls and the item still says
        // data.
        EXPECT_EQ(run_stage(*ccap.step, stage, 30), 30);
    });
    EXPECT_EQ(event_type(stage), CT_DATA);
    EXPECT_EQ(ccap.out.count(CT_DATA), 30);
}

TEST(CaptureLibrary, Ccap1WithoutACameraFailsItsSetUp) {
    // With a camera present the set-up would not fail for this reason, so the expected texts would
    // not apply.
    if (access("/dev/video0", F_OK) == 0) GTEST_SKIP() << "this machine has a camera";
    StepUnderTest ccap1(pixworks(), "ccap1");
    std::string thrown;
    std::string output = stdout_of([&] {
        psv header = capture_header(32, 24, 5);
        try {
            ccap1.put(header);
        } catch (const char* text) {
            // The step throws a plain C string; an exception of another type would not be caught
            // here and would fail the test.
            thrown = text;
        }
    });
    EXPECT_EQ(thrown, "error init WM_CAP_DRIVER_CONNECT /dev/video0");
    EXPECT_NE(output.find("/dev/video0: cannot open: No such file or directory capture device\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("error init WM_CAP_DRIVER_CONNECT /dev/video0 thrname\n"),
              std::string::npos)
        << output;
    // The header must not travel on when set-up fails, or later steps would prepare for a stream
    // that never comes.
    EXPECT_TRUE(ccap1.out.passed.empty());
}
