// The diagnostic routines of c2rege5 that no chain calls, on the step itself
// (pixworks' core linked in, on the harness's pool).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "c2rege5.h"
#include "c2rege5_corners.h"
#include "step_harness.h"
#include "support/event_items.h"

TEST(RegistrationDiagnostics, SignedAngleBetweenTwoVectors) {
    // The sign follows the order of the arguments: from (1, 0) to (0, 1) is a positive quarter
    // turn, and swapping the vectors negates it. Parallel vectors of different lengths give 0, so
    // length plays no part.
    EXPECT_FLOAT_EQ(CpuRegE5::signedAngle(1, 0, 0, 1), static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(CpuRegE5::signedAngle(0, 1, 1, 0), static_cast<float>(-M_PI / 2));
    EXPECT_FLOAT_EQ(CpuRegE5::signedAngle(2, 2, 1, 1), 0.0f);
}

TEST(RegistrationDiagnostics, MatchAgreementOfTwoNeighbouringHeldFrames) {
    harness_pool();
    CpuRegE5 step;
    Collector out;
    step.setNext(&out);
    psv header = make_header(kWidth, kHeight, "u_1x16");
    // What the step prints while taking the header and frames is captured and dropped, so that
    // each later capture holds the output of printMatchAgreement alone.
    testing::internal::CaptureStdout();
    step.put(header);
    std::vector<std::unique_ptr<TestFrame>> frames;
    for (int f = 0; f < 2; ++f) {
        frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, kWidth, kHeight));
        psv item = frames.back()->item();
        item.declare("vert", vert_of(f, kCorners), true);
        item.declare("vertAttr", attr_of(kCorners), true);
        cArray pairs(Int, 2, 1, 1);
        reinterpret_cast<int32_t*>(pairs.data)[1] = 1;
        item.declare("verti", pairs, true);
        step.put(item);
    }
    testing::internal::GetCapturedStdout();

    // vert_of lists the corners in the same order for each frame, so corner i of one frame matches
    // corner i of the other.
    std::vector<int32_t> identity(kCorners);
    for (int i = 0; i < kCorners; ++i) identity[i] = i;
    testing::internal::CaptureStdout();
    // With every corner matched, the one edge of each frame has its counterpart, so the agreement
    // ratios are 1.
    step.printMatchAgreement(0, 1, identity);
    const std::string matched = testing::internal::GetCapturedStdout();
    EXPECT_EQ(matched,
              "              9 vs0[ind0]->vertices.size()\n"
              "              1 float(cntCoint)/(cntCoint+cntCointN)\n"
              "              1 float(cntCoint)/(cntCoint+cntCointN)\n"
              "              1 vs0[ind0]->edges.size()\n"
              "              1 vs0[ind0]->edgesSet.size()\n"
              "              1 float(cntCoint)/(cntCoint+cntCointN)\n"
              "              1 float(cntCoint)/(cntCoint+cntCointN)\n");

    testing::internal::CaptureStdout();
    // An index of -1 means no match. Nothing is then counted on either side, and the ratio of 0 to
    // 0 prints as nan.
    step.printMatchAgreement(0, 1, std::vector<int32_t>(kCorners, -1));
    const std::string unmatched = testing::internal::GetCapturedStdout();
    EXPECT_NE(unmatched.find("nan float(cntCoint)"), std::string::npos) << unmatched;

    testing::internal::CaptureStdout();
    // Only frames 0 and 1 were put, so index 2 names no held frame and both calls must return
    // without printing.
    step.printMatchAgreement(0, 2, identity);
    step.printMatchAgreement(1, 2, identity);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "only held neighbours";
}
