// c2ima: the last frames side by side, the history by exchange.
#include <string>
#include <vector>

#include "handles.h"
#include "pixworks_fixture.h"

namespace {

psv combine_header(int width, int height, const char* format, int factor) {
    psv header = make_header(width, height, format);
    set_group_int(header, "combine", "factor", factor);
    return header;
}

class Combine : public testing::Test {
protected:
    void start(int width, int height, const char* format, int factor) {
        // What the step prints on a header is caught and dropped. The header itself lands in
        // step.out as an item, so tests that count items must allow for it.
        psv header = combine_header(width, height, format, factor);
        stdout_of([&] { step.put(header); });
    }

    // Feeds a fresh u_1x16 frame of one row holding `row`; returns the
    // combined row that went on.
    std::vector<uint16_t> feedRow(const std::vector<uint16_t>& row) {
        // The frames stay alive in the fixture because the step exchanges arrays with them: tests
        // look into frames[n] later to see what the feed numbered n got back.
        frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, static_cast<int>(row.size()), 1));
        frames.back()->fill<uint16_t>([&](int x, int) { return row[x]; });
        step.putCopy(frames.back()->item());
        const cArray& out = step.out.passed.back().pixels;
        std::vector<uint16_t> combined;
        for (int x = 0; x < out.dx; ++x) combined.push_back(sample_at<uint16_t>(out, x, 0));
        return combined;
    }

    StepUnderTest step{pixworks(), "c2ima"};
    std::vector<std::unique_ptr<TestFrame>> frames;
};

using Row = std::vector<uint16_t>;

}  // namespace

TEST_F(Combine, ThreeByOneFramesAtFactorOneTwoAndThree) {
    const Row a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    struct Case {
        int factor;
        std::vector<Row> expected;  // after a, b, c in turn
    };
    // The newest frame stands on the left, older ones follow to the right, and places with no
    // frame yet are zero. At factor 2, frame a has dropped out by the time c arrives, leaving 7 8
    // 9 4 5 6.
    const Case cases[] = {
        {1, {a, b, c}},
        {2, {{1, 2, 3, 0, 0, 0}, {4, 5, 6, 1, 2, 3}, {7, 8, 9, 4, 5, 6}}},
        {3, {{1, 2, 3, 0, 0, 0, 0, 0, 0}, {4, 5, 6, 1, 2, 3, 0, 0, 0}, {7, 8, 9, 4, 5, 6, 1, 2, 3}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.factor);
        // One step serves all three factors, so each new header must also clear the rows left by
        // the factor before.
        start(3, 1, "CPU::u_1x16", k.factor);
        EXPECT_EQ(feedRow(a), k.expected[0]);
        EXPECT_EQ(feedRow(b), k.expected[1]);
        EXPECT_EQ(feedRow(c), k.expected[2]);
    }
}

TEST_F(Combine, HeaderGoesOnOnceWithTheWiderFrame) {
    for (int factor : {1, 2, 3}) {
        SCOPED_TRACE(factor);
        // The collector keeps the items of earlier factors; without clearing, the size below would
        // not count this header alone.
        step.out.passed.clear();
        start(3, 2, "CPU::u_1x16", factor);
        ASSERT_EQ(step.out.passed.size(), 1u);
        const psv& header = step.out.passed[0].item;
        EXPECT_EQ(step.out.passed[0].eventType, CT_HEADER);
        // Only the width grows: at factor 3 a 3 x 2 header leaves as 9 x 2.
        EXPECT_EQ(header["dataX"].rInt(), 3 * factor);
        EXPECT_EQ(header["dataY"].rInt(), 2);
    }
}

TEST_F(Combine, HeaderWithoutFormatIsMarkedAndPassedOnOnce) {
    psv header = make_header(3, 1, nullptr);
    stdout_of([&] { step.put(header); });
    ASSERT_EQ(step.out.passed.size(), 1u);
    // The event type changes, yet the width is still multiplied, here 3 times 2 without any
    // "combine" group in the header.
    EXPECT_EQ(step.out.passed[0].eventType, CT_NOFORMAT);
    EXPECT_EQ(step.out.passed[0].item["dataX"].rInt(), 6) << "the default factor is 2";
}

TEST_F(Combine, MistypedFactorIsRefusedNamingTheType) {
    psv header = make_header(3, 1, "CPU::u_1x16");
    psv group;
    group.init(Struct);
    header.declare("combine", group.rNs(), true);
    // The string reads like a valid factor, so this shows that the type is checked and the text is
    // not converted.
    header["combine"].declare("factor", std::string("3"), true);
    EXPECT_EQ(thrown_by([&] { step.put(header); }),
              "c2ima: [combine.factor] is of type string, it must be of type int");
    EXPECT_EQ(step.out.passed.size(), 0u);
}

TEST_F(Combine, FactorsOutsideOneToTenAreRefusedNamingTheKey) {
    // 0 and 11 lie just outside the two limits, and -1 covers the negative side.
    for (int factor : {0, -1, 11}) {
        SCOPED_TRACE(factor);
        psv header = combine_header(3, 1, "CPU::u_1x16", factor);
        EXPECT_EQ(thrown_by([&] { step.put(header); }),
                  "c2ima: [combine.factor] is " + std::to_string(factor) + ", it must lie in 1 to 10");
    }
    // 300000000 times 10 is 3000000000, more than a 32-bit int holds, so the width has to be
    // refused by itself before it is multiplied.
    psv wide = combine_header(300000000, 1, "CPU::u_1x16", 10);
    EXPECT_EQ(thrown_by([&] { step.put(wide); }),
              "c2ima: [dataX] is 300000000, it must lie in 0 to 16384");
    // Here 2000 is a valid width and 10 a valid factor; only their product, 20000, exceeds 16384.
    psv tooWide = combine_header(2000, 1, "CPU::u_1x16", 10);
    EXPECT_EQ(thrown_by([&] { step.put(tooWide); }),
              "c2ima: [dataX] 2000 times [combine.factor] 10 is wider than 16384 pixels");
    EXPECT_EQ(step.out.passed.size(), 0u);
}

TEST_F(Combine, ProducerGetsBackTheArrayThatLeftTheHistory) {
    // Factor 2 keeps two arrays, both zero at first. The first two feeds push those zeros out to
    // the producer, and the third pushes out the row 1 2 3.
    start(3, 1, "CPU::u_1x16", 2);
    feedRow({1, 2, 3});
    EXPECT_EQ(sample_at<uint16_t>(frames[0]->pixels(), 0, 0), 0) << "a zeroed history array";
    feedRow({4, 5, 6});
    EXPECT_EQ(sample_at<uint16_t>(frames[1]->pixels(), 0, 0), 0);
    feedRow({7, 8, 9});
    EXPECT_EQ(sample_at<uint16_t>(frames[2]->pixels(), 0, 0), 1) << "the first frame left the history";
    EXPECT_EQ(sample_at<uint16_t>(frames[2]->pixels(), 2, 0), 3);
    std::vector<const PassedItem*> passed = step.out.ofType(CT_DATA);
    // Every output uses the same handle, so a later frame overwrites the texture of an earlier
    // one; a next step has to read it before the following frame.
    EXPECT_EQ(passed[0]->handle, passed[2]->handle) << "one combined texture for every frame";
    EXPECT_NE(passed[0]->handle, frames[0]->handle());
}

TEST_F(Combine, WholePixelsOfEveryFormatAreCopied) {
    struct Case {
        const char* name;
        const char* format;
        eMode mode;
    };
    const Case cases[] = {
        {"RGB", "CPU::u_1x8", fmt::u_1x8},
        {"float", "CPU::f_1x32", fmt::f_1x32},
        {"half RGBA", "CPU::f_4x16", fmt::f_4x16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(2, 2, c.format, 2);
        TestFrame first(c.mode, 2, 2), second(c.mode, 2, 2);
        cArray& one = first.pixels();
        cArray& two = second.pixels();
        // The two byte ramps must not overlap. In the largest case, 32 bytes of half RGBA, the
        // first frame holds 1 to 32 and the second 100 to 131, which also fits a byte.
        for (int i = 0; i < one.sizeOf(); ++i) one.data[i] = static_cast<uint8_t>(i + 1);
        for (int i = 0; i < two.sizeOf(); ++i) two.data[i] = static_cast<uint8_t>(100 + i);
        step.putCopy(first.item());
        step.putCopy(second.item());
        const cArray& out = step.out.passed.back().pixels;
        // These stop the test on a wrong type or size, because the loops below index the raw bytes
        // on the strength of them.
        ASSERT_EQ(out.type, one.type);
        ASSERT_EQ(out.dx, 2 * one.dx);
        ASSERT_EQ(out.dy, 2);
        // A frame has two rows, so half its size is one row; an output row is twice that long.
        const int rowBytes = one.sizeOf() / 2;
        for (int y = 0; y < 2; ++y) {
            for (int b = 0; b < rowBytes; ++b) {
                // The second frame fills the left half of each row and the first the right half.
                // With rows of 16 bytes, y = 1 and b = 0, byte 32 is 116 and byte 48 is 17.
                EXPECT_EQ(out.data[y * 2 * rowBytes + b], 100 + y * rowBytes + b);
                EXPECT_EQ(out.data[y * 2 * rowBytes + rowBytes + b], 1 + y * rowBytes + b);
            }
        }
    }
}

TEST_F(Combine, FrameOfAnotherShapeIsRefusedBeforeTheHistoryMoves) {
    start(3, 1, "CPU::u_1x16", 2);
    feedRow({1, 2, 3});
    struct Case {
        const char* name;
        eType element;
        int rowElements;
        int rows;
    };
    // Each case departs from the announced 3 x 1 Ushort frame in one property only, so each check
    // is tested alone.
    const Case cases[] = {{"float samples", Float, 3, 1}, {"too narrow", Ushort, 2, 1}, {"too tall", Ushort, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame wrong(c.element, c.rowElements, c.rows);
        EXPECT_NE(thrown_by([&] { step.putCopy(wrong.item()); }).find("does not fit"), std::string::npos);
    }
    psv inlineFrame = make_data(0);
    inlineFrame.remove("handle", true);
    // The array has the right shape but comes inside the item; the exchange needs a handle, so it
    // is refused rather than copied.
    inlineFrame.declare("data", cArray(Ushort, 3, 1, 1), true);
    EXPECT_EQ(thrown_by([&] { step.put(inlineFrame); }), "c2ima: [handle] not found");
    // Only the row fed at the start has gone on; none of the four refused items reached the
    // collector.
    EXPECT_EQ(step.out.count(CT_DATA), 1);
    psv noFrame = make_data(0);
    noFrame.remove("handle", true);
    step.put(noFrame);
    EXPECT_EQ(step.out.count(CT_DATA), 2) << "an item without a frame passes";
    EXPECT_FALSE(step.out.passed.back().item.isFound("handle"));
    // If a refused or frameless item had moved the history, 1 2 3 would no longer stand next to
    // the new row.
    EXPECT_EQ(feedRow({4, 5, 6}), (Row{4, 5, 6, 1, 2, 3})) << "the history did not move";
}

TEST_F(Combine, NewHeaderRestartsFromZeros) {
    start(3, 1, "CPU::u_1x16", 2);
    feedRow({1, 2, 3});
    // The header is the same as before, so the restart must not depend on a change of size or
    // factor.
    start(3, 1, "CPU::u_1x16", 2);
    EXPECT_EQ(feedRow({4, 5, 6}), (Row{4, 5, 6, 0, 0, 0}));
}

TEST_F(Combine, EndItemPrintsTheTimingLineAndGoesOn) {
    start(3, 1, "CPU::u_1x16", 2);
    // No frame was combined, so the time is zero; the text is compared whole, with its padding and
    // the blank before the line end.
    EXPECT_EQ(stdout_of([&] { step.putCopy(make_end()); }), "CpuCombine time =          0 sec \n");
    EXPECT_EQ(step.out.passed.back().eventType, CT_END);
}

TEST(CombineTextures, DeletingTheStepReturnsItsHandles) {
    size_t before = harness_pool()->freeList.size();
    {
        StepUnderTest step(pixworks(), "c2ima");
        psv header = combine_header(3, 1, "CPU::u_1x16", 3);
        stdout_of([&] { step.put(header); });
        EXPECT_LT(harness_pool()->freeList.size(), before);
    }
    EXPECT_EQ(harness_pool()->freeList.size(), before);
}
