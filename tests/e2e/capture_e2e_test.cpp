// The capture sources through `run`: ccap on a machine without a camera, and
// ccap1 ending its run cleanly when there is none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

const std::string kPixworks = PIXWORKS_LIBRARY;

// Reduces a recording to its event types, so that one comparison covers both the number and the
// order of its records.
std::vector<int> event_types(const std::vector<psv>& records) {
    std::vector<int> types;
    for (const psv& record : records) types.push_back(record["eventType"].rInt());
    return types;
}

}  // namespace

TEST(CaptureEndToEnd, CcapRunsAChainWithoutACameraAndEndsAfterItsLimit) {
    RunDirectory dir("ccap");
    dir.write(
        "chain.txt",
        stage_block({kPixworks}, {"ccap", "cdown1"},
                    "  int dataX = 8 int dataY = 4\n  struct capture { int count_max = 3 }\n"));
    RunResult result = dir.run("-c chain.txt -out out.bin");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.bin");
    // One header, the three frames allowed by count_max, and one end. It is an ASSERT because the
    // code below indexes records 0 to 3 and reads their members.
    ASSERT_EQ(event_types(records), (std::vector<int>{1001, 1002, 1002, 1002, 1003})) << result.out;
    EXPECT_EQ(records[0]["dataFormat"].rString(), "CPU::u_1x16")
        << "ccap declares the format of its frames";
    for (size_t i = 1; i < 4; ++i) {
        const cArray& pixels = records[i]["data"].rCa();
        EXPECT_EQ(pixels.dx, 4) << "halved by cdown1";
        EXPECT_EQ(pixels.dy, 2);
    }
    EXPECT_NE(result.out.find("    CPUCap time = "), std::string::npos) << result.out;
}

TEST(CaptureEndToEnd, Ccap1WithoutACameraFailsTheRunBeforeAnyFrame) {
    // With a device node present the connection could succeed, and the failure expected below
    // would not be certain.
    if (access("/dev/video0", F_OK) == 0) GTEST_SKIP() << "this machine has a camera";
    RunDirectory dir("ccap1");
    // The dev_name "0" is the device that the messages below call /dev/video0, the same node whose
    // absence was just checked.
    dir.write("chain.txt",
              stage_block({kPixworks}, {"ccap1"},
                          "  int dataX = 640 int dataY = 480\n"
                          "  struct capture { int count_max = 100 string dev_name = \"0\" }\n"));
    RunResult result = dir.run("-c chain.txt -out out.bin");
    EXPECT_NE(result.status, 0) << result.out << result.err;
    // The same failure is expected twice: as a full line ending in "thrname" on the standard
    // output, and within the run's own failure on the error output.
    EXPECT_NE(result.out.find("error init WM_CAP_DRIVER_CONNECT /dev/video0 thrname\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("error init WM_CAP_DRIVER_CONNECT /dev/video0"), std::string::npos)
        << "the run's failure names the device: " << result.err;
    // The two spaces belong to the expected text. The streams are joined because either one may
    // carry it.
    EXPECT_NE((result.out + result.err).find("error  init"), std::string::npos)
        << result.out << result.err;
}
