/*
 * Tests that drive CornerWorker in two ways: whole frames go through detect, or planted response
 * peaks go straight to the later steps. On the planted route collectCandidates fills the candidate
 * list from response and makeRecords turns that list into corners, so the two calls must keep this
 * order. Expected lists are compared element by element, which makes their order part of the
 * check. Tables give positions as (x, y), while matrices are indexed (row, column).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "corner_worker.h"

namespace {

// A worker whose response is zero but for the given peaks.
struct Peak {
    int x, y;
    float value;
};

void set_peaks(CornerWorker& w, const std::vector<Peak>& peaks) {
    w.response = 0.0f;
    for (const Peak& p : peaks) w.response.at(p.y, p.x) = p.value;
}

std::vector<std::pair<float, float>> candidate_positions(const CornerWorker& w) {
    std::vector<std::pair<float, float>> out;
    for (const CornerCandidate& c : w.candidateList()) out.emplace_back(c.x, c.y);
    return out;
}

// A frame of one bright rectangle [x0, x1) x [y0, y1) on a dark ground.
std::vector<uint16_t> rectangle_frame(int width, int height, int x0, int y0, int x1, int y1) {
    // The offset 32768 cancels the centring applied when lowByte is false, so the worker's image
    // holds 2000 for the ground and 16000 for the rectangle.
    std::vector<uint16_t> px(static_cast<size_t>(width) * height, 32768 + 2000);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) px[static_cast<size_t>(y) * width + x] = 32768 + 16000;
    }
    return px;
}

}  // namespace

TEST(CornerWorker, ConvertsSamplesByInputKind) {
    struct Case {
        const char* name;
        bool lowByte;
        uint16_t sample;
        float expected;
    } cases[] = {{"low byte of 0x1234", true, 0x1234, 52.0f},
                 {"low byte of 0xffff", true, 0xffff, 255.0f},
                 {"0 centred", false, 0, -32768.0f},
                 {"32768 centred", false, 32768, 0.0f},
                 {"65535 centred", false, 65535, 32767.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerWorker w(16, 12, c.lowByte);
        std::vector<uint16_t> px(16 * 12, c.sample);
        w.detect(px.data(), 40.0f, 0, 0, 4, 0, 1, 1);
        EXPECT_EQ(w.image.at(5, 7), c.expected);
        EXPECT_TRUE(w.corners.empty()) << "an even frame has no corner";
        EXPECT_EQ(w.bucketOff, 1);
    }
}

TEST(CornerWorker, EvenFrameGivesNoCandidatesInFastAndSymmetryModes) {
    for (int mode : {0, 4}) {
        SCOPED_TRACE(mode);
        CornerWorker w(64, 48, false);
        std::vector<uint16_t> px(64 * 48, 40000);
        w.detect(px.data(), 40.0f, 0, 3, 4, mode, 0, 1);
        for (int i = 0; i < 64 * 48; ++i) ASSERT_EQ(w.response.data[i], 0.0f);
        EXPECT_TRUE(w.corners.empty());
    }
}

TEST(CornerWorker, CandidateRules) {
    struct Case {
        const char* name;
        int width, height, border, density;
        std::vector<Peak> peaks;
        std::vector<std::pair<float, float>> expected;  // candidates, in list order
    };
    std::vector<Peak> grid;  // 41 equal peaks, 6 apart
    // Six peaks fit a row (x = 4, 10, .. 34), so y = 70 to 100 gives 36 and y = 106 the last five.
    // A spacing of 6 exceeds the reach of 2 of a 5 x 5 window, so no peak suppresses another.
    for (int y = 70; y <= 130 && grid.size() < 41; y += 6) {
        for (int x = 4; x <= 34 && grid.size() < 41; x += 6) grid.push_back({x, y, 50.0f});
    }
    std::vector<std::pair<float, float>> gridKept;  // all but the smallest x, then y
    for (const Peak& p : grid) {
        // Width 40 with density 1 caps the list at 40, one short of the 41 peaks. Their values are
        // equal, so the tie rule alone decides that (4, 70) goes.
        if (!(p.x == 4 && p.y == 70))
            gridKept.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    std::sort(gridKept.begin(), gridKept.end(), [](auto a, auto b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::pair<float, float>> gridAll;
    for (const Peak& p : grid)
        gridAll.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::sort(gridAll.begin(), gridAll.end(), [](auto a, auto b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    const std::vector<Peak> forty(grid.begin(), grid.begin() + 40);
    std::vector<std::pair<float, float>> fortyScan(gridAll.begin(), gridAll.begin() + 40);
    std::sort(fortyScan.begin(), fortyScan.end(), [](auto a, auto b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    // The rows sit right at the limits. 0.3 x 40 = 12, and 12.0 fails, so the floor is strict.
    // From the centre (320, 240), the peak (2, 240) lies 318 away and fails, while (3, 240) at 317
    // passes. Border 5 on width 64 admits 5 to 58. The 50 at (30, 30) loses to the 60 two rows and
    // columns away, but the 40 at (36, 30) is four columns off and stays.
    const Case cases[] = {
        {"floor is 0.3 threshold: 12.0 is out, 12.5 in",
         64,
         64,
         3,
         4,
         {{20, 20, 12.0f}, {40, 40, 12.5f}},
         {{40, 40}}},
        {"disc of radius 318 on 640 x 480",
         640,
         480,
         0,
         4,
         {{0, 0, 99}, {2, 240, 99}, {3, 240, 99}, {320, 0, 99}},
         {{320, 0}, {3, 240}}},
        {"border b excludes rows and columns below b",
         64,
         64,
         5,
         4,
         {{4, 30, 99}, {5, 40, 99}, {58, 20, 99}, {59, 50, 99}},
         {{58, 20}, {5, 40}}},
        {"a plateau counts at each of its pixels",
         64,
         64,
         3,
         4,
         {{30, 30, 50}, {31, 30, 50}},
         {{30, 30}, {31, 30}}},
        {"only the 5 x 5 maximum",
         64,
         64,
         3,
         4,
         {{30, 30, 50}, {32, 32, 60}, {36, 30, 40}},
         {{36, 30}, {32, 32}}},
        {"exactly width x density: scan order, none dropped", 40, 200, 0, 1, forty, fortyScan},
        {"one more: the strongest, ties to the larger x then y", 40, 200, 0, 1, grid, gridKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerWorker w(c.width, c.height, false);
        set_peaks(w, c.peaks);
        w.collectCandidates(40.0f, c.border, c.density);
        EXPECT_EQ(candidate_positions(w), c.expected);
    }
}

TEST(CornerWorker, RecordsComeInRowMajorOrderAndOnlyFiveInside) {
    CornerWorker w(64, 64, false);
    // Scores out of row order; (4, 30) lies in the band below 5 pixels.
    set_peaks(w, {{40, 10, 30}, {12, 10, 90}, {30, 50, 60}, {20, 30, 70}, {4, 30, 99}});
    // Border 3 lets (4, 30) become a candidate, so the list holds five. makeRecords wants 5 pixels
    // of room and makes only four records, but the list keeps its five entries, and the marks are
    // checked for all of them.
    w.collectCandidates(40.0f, 3, 4);
    ASSERT_EQ(w.candidateList().size(), 5u);
    w.makeRecords(3, 1);
    std::vector<std::pair<float, float>> got;
    for (const CornerRecord& r : w.corners) got.emplace_back(std::round(r.x()), std::round(r.y()));
    const std::vector<std::pair<float, float>> expected = {{12, 10}, {40, 10}, {20, 30}, {30, 50}};
    EXPECT_EQ(got, expected);
    // Marks hold the 1-based candidate index at each candidate's pixel.
    for (size_t i = 0; i < w.candidateList().size(); ++i) {
        const CornerCandidate& c = w.candidateList()[i];
        EXPECT_EQ(w.marks.at(static_cast<int>(c.y), static_cast<int>(c.x)),
                  static_cast<short>(i + 1));
    }
    // Pyramid variant: the score byte clamp(trunc(16 v), 0, 255); floats 2, 3 zero.
    EXPECT_EQ(w.corners[0].score(), 255.0f);
    for (const CornerRecord& r : w.corners) {
        EXPECT_EQ(r.v[2], 0.0f);
        EXPECT_EQ(r.v[3], 0.0f);
        for (int k = 5; k < 16; ++k) EXPECT_EQ(r.v[k], 128.0f) << "a flat pyramid samples 128";
    }
    // 16 x 3.3 = 52.8 truncates to 52, and -16 clamps to 0.
    EXPECT_EQ(cornerScoreByte(3.3f), 52.0f);
    EXPECT_EQ(cornerScoreByte(-1.0f), 0.0f);
    EXPECT_EQ(cornerScoreByte(std::nanf("")), 0.0f);
}

TEST(CornerWorker, SubPixelStep) {
    struct Case {
        const char* name;
        float left, right, up, down;
        int c, border;
        float expectedX, expectedY;
    } cases[] = {
        {"Newton step to the side of the larger neighbour", 0.9f, 0.5f, 0.0f, 0.0f, 10, 3,
         10.0f - 1.0f / 3.0f, 10.0f},
        {"a step that leaves (b, width - b) keeps the pixel", 0.999f, 0.9f, 0.0f, 0.0f, 3, 3, 3.0f,
         10.0f},
        {"the same step one pixel further in is kept", 0.999f, 0.9f, 0.0f, 0.0f, 4, 3,
         4.0f - 0.0495f / 0.101f, 10.0f},
    };
    // In the first row the slope is (0.5 - 0.9) / 2 = -0.2 and the curvature 0.9 + 0.5 - 2 = -0.6,
    // so x moves by -1/3. In the other two the move is -0.0495 / 0.101, about -0.49: from 3 it
    // would reach 2.51, below border 3, and from 4 it reaches 3.51.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Matrix<float> m(20, 20);
        m.at(10, k.c) = 1.0f;
        m.at(10, k.c - 1) = k.left;
        m.at(10, k.c + 1) = k.right;
        m.at(9, k.c) = k.up;
        m.at(11, k.c) = k.down;
        float x = -1, y = -1;
        refineCornerPosition(m, k.c, 10, k.border, x, y);
        EXPECT_NEAR(x, k.expectedX, 1e-4);
        EXPECT_NEAR(y, k.expectedY, 1e-4);
    }
    // |det| <= 1e-6: the step is scaled by det, not divided by it (which would move x by 1.5).
    Matrix<float> m(20, 20);
    // The slope in x is -0.0015 and the curvatures are 0.001 and -0.0004, so det = -4e-7.
    // Multiplying by it leaves a step of about 2e-13, far inside the tolerance.
    m.at(10, 9) = 0.002f;
    m.at(10, 11) = -0.001f;
    m.at(9, 10) = -0.0005f;
    m.at(11, 10) = 0.0001f;
    float x = -1, y = -1;
    refineCornerPosition(m, 10, 10, 3, x, y);
    EXPECT_NEAR(x, 10.0f, 1e-6);
    EXPECT_NEAR(y, 10.0f, 1e-6);
    // det exactly 0: the pixel itself, no division.
    Matrix<float> flat(20, 20);
    refineCornerPosition(flat, 10, 10, 3, x, y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, 10.0f);
}

TEST(CornerWorker, GradientAttributesAndTheSumLine) {
    CornerWorker w(64, 64, false);
    // A flat disc: no gradient, bins 0, one " sum" line, the record kept.
    w.image = 1000.0f;
    // Image and gradients are set by hand, without detect, so the gradient is exactly zero. A bin
    // sum of 0 must leave the bins at 0: dividing by it would give not-a-number and fail the
    // comparisons below.
    w.gradX = 0.0f;
    w.gradY = 0.0f;
    set_peaks(w, {{30, 30, 50}});
    w.collectCandidates(40.0f, 3, 4);
    testing::internal::CaptureStdout();
    w.makeRecords(3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(14, ' ') + "0 sum\n");
    ASSERT_EQ(w.corners.size(), 1u);
    EXPECT_FLOAT_EQ(w.corners[0].v[4], 1000.0f / 512.0f);
    EXPECT_EQ(w.corners[0].v[5], 0.0f);
    for (int k = 6; k < 16; ++k) EXPECT_EQ(w.corners[0].v[k], 0.0f);

    // A real corner through detect: the bins sum to 0.35, mean and deviation of the disc.
    const std::vector<uint16_t> px = rectangle_frame(64, 64, 20, 20, 44, 44);
    w.detect(px.data(), 40.0f, 1, 3, 4, 0, 1, 0);
    ASSERT_EQ(w.corners.size(), 4u);
    for (const CornerRecord& r : w.corners) {
        // The bins are v[9] to v[15]. Each disc covers ground and rectangle, so its mean, stored
        // in v[4] divided by 512, lies strictly between the two levels and the deviation in v[5]
        // is above 0.
        float bins = 0.0f;
        for (int k = 9; k < 16; ++k) bins += r.v[k];
        EXPECT_NEAR(bins, 0.35f, 1e-5);
        EXPECT_GT(r.v[4], 2000.0f / 512.0f);
        EXPECT_LT(r.v[4], 16000.0f / 512.0f);
        EXPECT_GT(r.v[5], 0.0f);
    }
}

TEST(CornerWorker, FindsTheFourCornersOfARectangleInEveryMeasure) {
    const std::vector<uint16_t> px = rectangle_frame(160, 160, 50, 60, 110, 100);
    for (int mode : {0, 1, 3}) {
        for (int fastAttr : {0, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " fastAttr " + std::to_string(fastAttr));
            CornerWorker w(160, 160, false);
            w.detect(px.data(), 40.0f, 1, 3, 4, mode, 1, fastAttr);
            // The true corners lie between pixels: column 49 is dark and 50 bright, giving 49.5,
            // and 109 is the last bright column, giving 109.5.
            const float truth[4][2] = {
                {49.5f, 59.5f}, {109.5f, 59.5f}, {49.5f, 99.5f}, {109.5f, 99.5f}};
            for (const auto& t : truth) {
                // The large start value makes a run without records fail. Only the record nearest
                // to each true corner counts, so extra records elsewhere are tolerated.
                float best = 1e9f;
                for (const CornerRecord& r : w.corners)
                    best = std::min(best, std::hypot(r.x() - t[0], r.y() - t[1]));
                EXPECT_LT(best, 2.5f) << t[0] << "," << t[1];
            }
        }
    }
}
