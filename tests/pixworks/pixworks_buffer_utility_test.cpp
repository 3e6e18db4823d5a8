// cbuff, mfilt, clast, cpu and test: steps that shape the flow of items.
#include <string>

#include "handles.h"
#include "pixworks_fixture.h"

namespace {

// The 3 x 2 frame and its format match the frames that feed() makes.
psv buffer_header(int size) {
    psv header = make_header(3, 2, "CPU::u_1x16");
    set_group_int(header, "Buff", "Size", size);
    return header;
}

// A data item with "frame" = index naming `frame`.
psv numbered(const TestFrame& frame, int index) {
    psv item = frame.item();
    item.declare("frame", index, true);
    return item;
}

// The numbers come in order of arrival, so one comparison shows which items passed, in what order
// and whether any passed twice.
std::vector<int> frame_numbers(const Collector& out) {
    std::vector<int> numbers;
    for (const PassedItem* passed : out.ofType(CT_DATA)) numbers.push_back(passed->item["frame"].rInt());
    return numbers;
}

// Feeds a buffering step numbered frames. The fixture keeps each frame until the test ends,
// because the tests look at the frames again after the step has taken their items.
class Buffer : public testing::Test {
protected:
    // Feeds item `index` on a fresh frame whose samples all hold `index`.
    void feed(int index) {
        // Each item needs a frame of its own, since the step exchanges the pixels behind its
        // handle. The samples repeat the item's number, so pixels that end up with the wrong item
        // are noticed.
        frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, 3, 2));
        frames.back()->fill<uint16_t>([index](int, int) { return static_cast<uint16_t>(index); });
        step.putCopy(numbered(*frames.back(), index));
    }

    StepUnderTest step{pixworks(), "cbuff"};
    std::vector<std::unique_ptr<TestFrame>> frames;
};

}  // namespace

TEST_F(Buffer, PassesFullBuffersAtOnceAndTheRestAtTheEnd) {
    psv header = buffer_header(3);
    // Capturing the output only keeps the set-up line out of the test log; another test checks its
    // text.
    stdout_of([&] { step.put(header); });
    std::vector<size_t> passedAfter;
    for (int i = 1; i <= 7; ++i) {
        feed(i);
        passedAfter.push_back(step.out.count(CT_DATA));
    }
    // The third and sixth frames fill the buffer and release three items each. The seventh stays
    // held until the end item comes.
    EXPECT_EQ(passedAfter, (std::vector<size_t>{0, 0, 3, 3, 3, 6, 6}));
    stdout_of([&] { step.putCopy(make_end()); });
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(step.out.passed.back().eventType, CT_END);
    for (const PassedItem* passed : step.out.ofType(CT_DATA)) {
        SCOPED_TRACE(passed->item["frame"].rInt());
        // Sample (2, 1) is the last of the 3 x 2 frame, so the copy must have reached its end.
        EXPECT_EQ(sample_at<uint16_t>(passed->pixels, 2, 1), passed->item["frame"].rInt()) << "frames keep their pixels";
    }
}

TEST_F(Buffer, HeldItemsNameTheStepsTexturesAndTheirFormerPixelsGoBack) {
    psv header = buffer_header(2);
    stdout_of([&] { step.put(header); });
    feed(1);
    feed(2);
    std::vector<const PassedItem*> passed = step.out.ofType(CT_DATA);
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_NE(passed[0]->handle, passed[1]->handle);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(passed[i]->handle, frames[i]->handle());
        // The frame was filled with 1 or 2, so a 0 shows that its handle now names other pixels
        // than those it came with.
        EXPECT_EQ(sample_at<uint16_t>(frames[i]->pixels(), 0, 0), 0) << "the incoming handle names a zeroed texture";
    }
    // A second round fills the same two slots, so its items must carry the handles of the first
    // round in the same order.
    feed(3);
    feed(4);
    std::vector<const PassedItem*> again = step.out.ofType(CT_DATA);
    EXPECT_EQ(again[2]->handle, passed[0]->handle) << "slot i always hands on texture i";
    EXPECT_EQ(again[3]->handle, passed[1]->handle);
}

TEST_F(Buffer, TwoEndItemsPassThePartialBufferOnce) {
    psv header = buffer_header(3);
    stdout_of([&] { step.put(header); });
    feed(1);
    feed(2);
    std::string output = stdout_of([&] {
        // The first end item empties the buffer. The second finds nothing held, yet it still
        // prints its time line and passes on.
        step.putCopy(make_end());
        step.putCopy(make_end());
    });
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1, 2}));
    EXPECT_EQ(step.out.count(CT_END), 2);
    EXPECT_EQ(output, "  CPUDBuff time =          0 sec \n  CPUDBuff time =          0 sec \n");
}

// An item without a frame passes after the held ones; a frame inline in
// "data" is reported and dropped, not counted.
TEST_F(Buffer, ItemWithoutAFrameLeavesAfterTheHeldOnesAnInlineFrameIsDropped) {
    psv header = buffer_header(2);
    stdout_of([&] { step.put(header); });
    feed(1);
    // With its handle removed, the item carries no frame at all and cannot be held.
    psv noFrame = make_data(0);
    noFrame.remove("handle", true);
    noFrame.declare("frame", 0, true);
    // The empty output shows that such an item is not an error. It pushes out frame 1 ahead of
    // itself, so the order stays that of arrival.
    EXPECT_EQ(stdout_of([&] { step.put(noFrame); }), "");
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1, 0}));
    psv inlineFrame = make_data(0);
    inlineFrame.remove("handle", true);
    inlineFrame.declare("data", cArray(Ushort, 3, 2, 1), true);
    EXPECT_EQ(stdout_of([&] { step.put(inlineFrame); }), "cbuff: [handle] not found err\n");
    // The buffer is empty again here and takes two frames to fill. Had the inline item been
    // counted, frame 2 would have left alone and frame 3 would still be held.
    feed(2);
    feed(3);
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1, 0, 2, 3}));
}

TEST_F(Buffer, LaterStepsFailureReachesTheCallerAndNothingIsSentTwice) {
    psv header = buffer_header(3);
    stdout_of([&] { step.put(header); });
    // Fails in the middle of a release: frame 1 has already passed, frame 2 throws and frame 3 is
    // still to come.
    step.out.onItem = [](psv& item) {
        if (event_type(item) == CT_DATA && item["frame"].rInt() == 2) throw "later step failed";
    };
    feed(1);
    feed(2);
    EXPECT_EQ(thrown_by([&] { feed(3); }), "later step failed") << "the failure is not the buffer's to swallow";
    step.out.onItem = nullptr;
    // Frame 4 starts a buffer of its own. Frames 2 and 3 are gone after the failure, and frame 1
    // must not come out again with the end item.
    feed(4);
    stdout_of([&] { step.putCopy(make_end()); });
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1, 4}));
}

TEST_F(Buffer, NewHeaderPassesHeldItemsFirstAndPrintsItsLine) {
    psv header = buffer_header(3);
    EXPECT_EQ(stdout_of([&] { step.put(header); }), "CPUDBuff::init OK \"CPUDBuff::init OK\"\n");
    feed(1);
    psv second = buffer_header(2);
    EXPECT_EQ(stdout_of([&] { step.put(second); }), "CPUDBuff::init OK \"CPUDBuff::init OK\"\n");
    // The order is first header, held frame, second header: an item must leave under the header it
    // came in with.
    ASSERT_EQ(step.out.passed.size(), 3u);
    EXPECT_EQ(step.out.passed[1].eventType, CT_DATA);
    EXPECT_EQ(step.out.passed[2].eventType, CT_HEADER);
}

TEST_F(Buffer, SetUpRefusesSizesOutsideThePool) {
    // 0 and 2047 lie just outside the two ends of the range. The same step object takes each
    // header, so a refused set-up does not stop it from judging the next one.
    for (int size : {0, -1, 2047}) {
        SCOPED_TRACE(size);
        psv header = buffer_header(size);
        EXPECT_EQ(thrown_by([&] { step.put(header); }),
                  "cbuff: [Buff.Size] is " + std::to_string(size) + ", it must lie in 1 to 2046");
    }
    psv noBuff = make_header(3, 2, "CPU::u_1x16");
    EXPECT_EQ(thrown_by([&] { step.put(noBuff); }), "[Buff] not found");
    EXPECT_EQ(step.out.passed.size(), 0u);
}

TEST(MessageFilter, PassesTheItemWhoseOrdinalIsValOncePerStream) {
    struct Case {
        const char* name;
        int val;
        std::vector<int> passed;
    };
    // Ordinals count from 1 while the frame numbers count from 0, so val 3 passes frame 2. With
    // four items per stream, 9 is not reached, and 0 and -2 match no ordinal.
    const Case cases[] = {{"first", 1, {0}}, {"third", 3, {2}}, {"zero", 0, {}}, {"negative", -2, {}}, {"beyond", 9, {}}};
    TestFrame frame(fmt::u_1x16, 2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "mfilt");
        std::vector<int> passed;
        // The second stream runs through the same step, so the count must start again at its
        // header. If it went on, val 3 would pass nothing the second time.
        for (int stream = 0; stream < 2; ++stream) {
            psv header = make_header(2, 2, "CPU::u_1x16");
            set_group_int(header, "mfilt", "val", c.val);
            step.put(header);
            for (int i = 0; i < 4; ++i) step.putCopy(numbered(frame, i));
            step.putCopy(make_end());
        }
        std::vector<int> expected = c.passed;
        expected.insert(expected.end(), c.passed.begin(), c.passed.end());
        EXPECT_EQ(frame_numbers(step.out), expected);
        EXPECT_EQ(step.out.count(CT_HEADER), 2);
        EXPECT_EQ(step.out.count(CT_END), 2);
    }
}

TEST(MessageFilter, ReadsValFromTheSharedMemberAtEveryItem) {
    StepUnderTest step(pixworks(), "mfilt");
    psv header = make_header(2, 2, "CPU::u_1x16");
    set_group_int(header, "mfilt", "val", 5);
    step.put(header);
    TestFrame frame(fmt::u_1x16, 2, 2);
    step.putCopy(numbered(frame, 0));
    // The test changes its own header after the step has taken it. The second item has ordinal 2
    // and passes, which shows that the step reads the shared value and not one kept from set-up.
    header["mfilt"]["val"].rInt() = 2;
    step.putCopy(numbered(frame, 1));
    EXPECT_EQ(frame_numbers(step.out), (std::vector<int>{1}));

    // Since the value is read at each item, removing it makes the next item fail, not only the
    // next header.
    header["mfilt"].remove("val", true);
    EXPECT_EQ(thrown_by([&] { step.putCopy(numbered(frame, 2)); }), "[val] not found");
    psv bare = make_header(2, 2, "CPU::u_1x16");
    EXPECT_EQ(thrown_by([&] { step.put(bare); }), "[mfilt] not found");
}

TEST(FlowSteps, ClastEndsDataButPassesHeaderAndEnd) {
    StepUnderTest step(pixworks(), "clast");
    psv header = make_header(2, 2, nullptr);
    step.put(header);
    TestFrame frame(fmt::u_1x16, 2, 2);
    step.putCopy(frame.item());
    stdout_of([&] { step.putCopy(make_end()); });
    // Only the header and the end arrive; the data item between them is dropped without an error.
    ASSERT_EQ(step.out.passed.size(), 2u);
    EXPECT_EQ(step.out.passed[0].eventType, CT_HEADER);
    EXPECT_EQ(step.out.passed[1].eventType, CT_END);
}

TEST(FlowSteps, CpuPassesEverythingAndTakesABlockAsTheRunnerHandsIt) {
    StepUnderTest step(pixworks(), "cpu");
    psv header = make_header(2, 2, nullptr);
    psv cpu;
    cpu.init(Struct);
    // An empty block is enough: the step must accept it without a core being named.
    header.declare("cpu", cpu.rNs(), true);
    step.put(header);
    TestFrame frame(fmt::u_1x16, 2, 2);
    step.putCopy(frame.item());
    stdout_of([&] { step.putCopy(make_end()); });
    EXPECT_EQ(step.out.passed.size(), 3u);

    std::unique_ptr<cChain> alone = pixworks().create("cpu");  // no next element
    // The same header now names a core. Without a next element put() must simply return, and the
    // check below shows that the item can still be read.
    set_group_int(header, "cpu", "core", 3);
    alone->put(header);
    EXPECT_EQ(header["eventType"].rInt(), CT_HEADER);
}

TEST(FlowSteps, TestPrintsEveryItemAndPassesItOn) {
    // The step is held by pointer so that its construction and its destruction can each run inside
    // a capture, as both print a line.
    std::unique_ptr<StepUnderTest> step;
    EXPECT_EQ(stdout_of([&] { step = std::make_unique<StepUnderTest>(pixworks(), "test"); }), "Test\n");
    psv item = make_data(4);
    std::string output = stdout_of([&] { step->put(item); });
    EXPECT_NE(output.find("Test::"), std::string::npos);
    EXPECT_NE(output.find("handle"), std::string::npos);
    // The printed item ends with an empty line, which separates it from the next one.
    EXPECT_EQ(output.substr(output.size() - 2), "\n\n");
    ASSERT_EQ(step->out.passed.size(), 1u);
    EXPECT_EQ(step->out.passed[0].item["handle"].rInt(), 4);
    psv end = make_end();
    stdout_of([&] { step->put(end); });
    EXPECT_EQ(step->out.passed.back().eventType, CT_END);
    EXPECT_EQ(stdout_of([&] { step.reset(); }), "~Test\n");
}
