// Stage workers wired by hand: chains on their own threads, rings between
// them, and a probe that stands in for the application.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CEventWorker.h"
#include "InputShapes.h"
#include "Render.h"
#include "RunMonitor.h"
#include "SEvent.h"
#include "TBuffer.h"
#include "runner_chain_fixture.h"
#include "runner_stage_probe.h"

using runner_chain::stage_block;
using runner_stage::Arrival;
using runner_stage::StageProbe;

namespace {

const std::string kSteps = TEST_STEPS_LIBRARY;
const std::string kExtras = TEST_EXTRAS_LIBRARY;

// Holds a probe, a monitor and the stages wired between them. A test adds stages, links them, then
// calls start(), waits on the probe and calls stop() before it reads the arrivals. Members are
// destroyed in reverse order, so the monitor goes before the probe; stop() has to come earlier
// because the stages point to the monitor.
class StageTest : public ::testing::Test {
protected:
    void SetUp() override { runner_chain::bind_pool(); }

    Render* addStage(psv block) {
        Render* stage = new Render(block);
        probe.adopt(stage);
        // The number is taken before the stage is added to the list, so the first one is
        // "stage0_".
        stage->displayName = "stage" + std::to_string(stages.size()) + "_";
        stage->monitor = &monitor;
        stages.push_back(stage);
        return stage;
    }
    // Gives `from` its first output ring and the worker that reads it. Call it before start(), as
    // the threads use both without further setup.
    static void link(Render* from, CEventWorker<SEvent>* to) {
        from->ring = new TBuffer(8, "", false);
        from->nextWorker = to;
    }
    // The same for the second output, whose ring is made with true as its last argument. Both
    // outputs of a stage may lead to the same worker, which then tells them apart by the ring.
    static void linkSecond(Render* from, CEventWorker<SEvent>* to) {
        from->ring1 = new TBuffer(8, "", true);
        from->next1Worker = to;
    }
    // As the application does: every stage gets EVENT_INIT before its thread
    // starts, and the run item goes out once every chain is built.
    void start() {
        for (Render* stage : stages) stage->putEvent(SEvent(EVENT_INIT));
        Render* first = stages.front();
        psv runItem = make_item(1002);
        // The number of stages is set before any thread runs, so no stage can report itself built
        // too early. The function keeps copies of the pointer and the item, because it may run
        // after start() has returned.
        monitor.expectStages(static_cast<int>(stages.size()),
                             [first, runItem] { first->putEvent(SEvent(EVENT_RUN, runItem)); });
        for (Render* stage : stages) stage->start();
        probe.start();
    }
    void stop() { probe.exit(); }

    StageProbe probe;
    RunMonitor monitor;
    std::vector<Render*> stages;
};

// The frame numbers 0 to count - 1 in order, as a source that loses nothing delivers them.
std::vector<int> ascending(int count) {
    std::vector<int> frames;
    for (int i = 0; i < count; ++i) frames.push_back(i);
    return frames;
}

}  // namespace

// Sends 40 frames through rings made with size 8, so places have to be used again while the order
// and the pixels stay right.
TEST_F(StageTest, FramesCrossStagesInOrderWhileTheRingsRunFull) {
    const int frames = 40;
    Render* source = addStage(stage_block({kSteps}, {"tsource"}, frames, 16, 8));
    Render* pass = addStage(stage_block({kSteps}, {"merge", "tpass"}));
    link(source, pass);
    link(pass, &probe);
    testing::internal::CaptureStdout();
    start();
    probe.waitForEnds(1);
    stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(probe.frames(), ascending(frames));
    // Only 1002 items carry a frame; the header and the end are recorded with pixelsRight false
    // and are let through by the first condition.
    for (const Arrival& a : probe.arrivals)
        EXPECT_TRUE(a.eventType != 1002 || a.pixelsRight) << a.frame;
    EXPECT_EQ(probe.arrivals.front().eventType, 1001);
    EXPECT_EQ(probe.arrivals.back().eventType, 1003);
    EXPECT_FALSE(monitor.failed()) << monitor.firstFailure();
}

// The probe clears the pixels of each frame from the first ring after checking it. If the second
// ring shared that memory, its copy could be found cleared.
TEST_F(StageTest, SecondOutputCarriesDeepCopiesOfThePixels) {
    const int frames = 12;
    Render* source = addStage(stage_block({kSteps}, {"tsource"}, frames, 8, 4));
    link(source, &probe);
    linkSecond(source, &probe);
    // Set after link(), which makes the ring, and before start(), because the probe's thread reads
    // it without a lock.
    probe.scribbleRing = source->ring;
    testing::internal::CaptureStdout();
    start();
    // No stage merges the two outputs, so each ring delivers its own end item.
    probe.waitForEnds(2);
    stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(probe.frames(source->ring), ascending(frames));
    EXPECT_EQ(probe.frames(source->ring1), ascending(frames));
    for (const Arrival& a : probe.arrivals)
        EXPECT_TRUE(a.eventType != 1002 || a.pixelsRight) << a.frame;
}

// Both outputs of the source lead to one stage, so it sees each frame and the end twice. It must
// forward all 20 frames but only one end, after the last of them.
TEST_F(StageTest, MergingStageForwardsTheEndOnceAfterEveryInputEnded) {
    const int frames = 10;
    Render* source = addStage(stage_block({kSteps}, {"tsource"}, frames, 8, 4));
    Render* merging = addStage(stage_block({kSteps}, {"merge", "tpass"}));
    link(source, merging);
    linkSecond(source, merging);
    merging->merge = true;
    merging->inputs = 2;
    link(merging, &probe);
    testing::internal::CaptureStdout();
    start();
    probe.waitForEnds(1);
    stop();
    testing::internal::GetCapturedStdout();
    std::map<int, int> seen;
    for (int frame : probe.frames()) ++seen[frame];
    EXPECT_EQ(static_cast<int>(seen.size()), frames);
    for (const auto& [frame, count] : seen) EXPECT_EQ(count, 2) << frame;
    EXPECT_EQ(probe.ends, 1);
    EXPECT_EQ(probe.arrivals.back().eventType, 1003);
}

// The step "nosuch" is in no library, so the chain is never built and the run never begins. The
// test waits for the quit event, since no end item will come.
TEST_F(StageTest, ChainThatCannotBeBuiltAsksTheParentToQuit) {
    Render* stage = addStage(stage_block({kSteps}, {"tsource", "nosuch"}));
    link(stage, &probe);
    testing::internal::CaptureStdout();
    start();
    probe.waitForQuit();
    stop();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("error  initstep [nosuch] is provided by no loaded library\nconfig::"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(monitor.failed());
    EXPECT_TRUE(probe.arrivals.empty());
}

// Whatever fails, the probe must receive exactly one end, or the reader would wait without end,
// and the monitor must name the stage that failed.
TEST_F(StageTest, FailureWhileRunningStillDeliversTheEndItem) {
    struct Case {
        const char* name;
        std::vector<std::string> laterSteps;
        const char* failAt;
        std::vector<int> frames;  // after a failure the source may stop early:
        std::size_t required;     // the first ones of `frames`, at least this many
    };
    // With failAt 2 the source still delivers frames 0 and 1. A step that fails on one item leaves
    // out frame 1 but may go on with 2, 3 and 4; how many arrive depends on how soon the source
    // stops, so one is enough. A lost end item costs no frame, so all five are required.
    const std::vector<Case> cases = {
        {"source fails", {"merge", "tpass"}, "source", {0, 1}, 2},
        {"later step fails on one item", {"merge", "tfailone"}, nullptr, {0, 2, 3, 4}, 1},
        {"later step keeps the end item", {"merge", "tdropend"}, nullptr, {0, 1, 2, 3, 4}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own probe and monitor, because ends and the first failure add up
        // over a run. From the fixture the loop uses only link() and the setup of the pool.
        StageProbe localProbe;
        RunMonitor localMonitor;
        psv sourceBlock = stage_block({kSteps}, {"tsource"}, 5, 4, 2);
        if (c.failAt != nullptr) sourceBlock["tsource"].declare("failAt", 2, true);
        Render* source = new Render(sourceBlock);
        Render* later = new Render(stage_block({kSteps, kExtras}, c.laterSteps));
        for (Render* stage : {source, later}) {
            localProbe.adopt(stage);
            stage->monitor = &localMonitor;
            stage->displayName = stage == source ? "stage0_" : "stage1_";
            stage->putEvent(SEvent(EVENT_INIT));
        }
        link(source, later);
        link(later, &localProbe);
        psv runItem = make_item(1002);
        localMonitor.expectStages(
            2, [source, runItem] { source->putEvent(SEvent(EVENT_RUN, runItem)); });
        testing::internal::CaptureStdout();
        source->start();
        later->start();
        localProbe.start();
        localProbe.waitForEnds(1);
        localProbe.exit();
        testing::internal::GetCapturedStdout();
        std::vector<int> frames = localProbe.frames();
        EXPECT_GE(frames.size(), c.required);
        // Has to hold before std::equal, which would otherwise read past the end of the expected
        // frames.
        ASSERT_LE(frames.size(), c.frames.size());
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), c.frames.begin()));
        EXPECT_EQ(localProbe.ends, 1);
        EXPECT_TRUE(localMonitor.failed());
        // The failure text starts with the display name of the stage: the source for the case with
        // failAt, the later stage for the other two.
        EXPECT_EQ(
            localMonitor.firstFailure().rfind(c.failAt != nullptr ? "stage0_: " : "stage1_: ", 0),
            0u)
            << localMonitor.firstFailure();
    }
}

// An item that cannot be put into the ring must show up as a failure of the run. None of the 4
// frames arrives, yet the end item still does.
TEST_F(StageTest, ItemThatTheRingRefusesFailsTheRunInsteadOfVanishing) {
    Render* source = addStage(stage_block({kSteps, kExtras}, {"tsource", "tbadhandle"}, 4, 8, 4));
    link(source, &probe);
    testing::internal::CaptureStdout();
    start();
    probe.waitForEnds(1);
    stop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(probe.frames().empty());
    EXPECT_EQ(probe.arrivals.back().eventType, 1003);
    EXPECT_NE(monitor.firstFailure().find("refused an item"), std::string::npos)
        << monitor.firstFailure();
}

// The third report out of three starts the run, and a fourth does not start it again. Of several
// failures the first is kept, since later ones may just follow from it.
TEST(RunnerMonitor, StartsTheRunOnceWhenEveryStageIsBuilt) {
    RunMonitor monitor;
    int started = 0;
    monitor.expectStages(3, [&] { ++started; });
    monitor.stageBuilt();
    monitor.stageBuilt();
    EXPECT_EQ(started, 0);
    monitor.stageBuilt();
    EXPECT_EQ(started, 1);
    monitor.stageBuilt();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(monitor.failed());
    monitor.fail("first", "a");
    monitor.fail("second", "b");
    EXPECT_TRUE(monitor.failed());
    EXPECT_EQ(monitor.firstFailure(), "first: a");
}

// A stage fed by several stages takes frames of one shape: a header of
// another shape than another input announced is refused, whatever the order.
TEST(StageInputShapes, HeaderOfAnotherShapeThanAnotherInputsIsRefused) {
    // One announced header: which input sends it, its width and format, and whether it must be
    // refused.
    struct Header {
        int input;
        int width;  // -1: a header without a frame size
        const char* format;
        bool refused;
    };
    struct Case {
        const char* name;
        std::vector<Header> headers;
    };
    // An input may change its shape while it is the only one. Once it has, its earlier shape still
    // counts: input 0 announces 8 and then 4, and input 1 is refused with 4 although that equals
    // the latest shape of input 0.
    const Case cases[] = {
        {"one shape",
         {{0, 8, "CPU::u_1x16", false},
          {1, 8, "CPU::u_1x16", false},
          {0, 8, "CPU::u_1x16", false}}},
        {"one input changes alone", {{0, 8, "CPU::u_1x16", false}, {0, 4, "CPU::u_1x16", false}}},
        {"another size", {{0, 8, "CPU::u_1x16", false}, {1, 4, "CPU::u_1x16", true}}},
        {"another format", {{1, 8, "CPU::u_1x16", false}, {0, 8, "CPU::u_1x8", true}}},
        {"an input changes to the other's shape, which it had before",
         {{0, 8, "CPU::u_1x16", false}, {0, 4, "CPU::u_1x16", false}, {1, 4, "CPU::u_1x16", true}}},
        {"a header without a frame size", {{0, 8, "CPU::u_1x16", false}, {1, -1, nullptr, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputShapes shapes;
        // Each input is identified by the address of its element, so announce() and refused() must
        // be given the same pointer for the same input.
        const int ids[2] = {0, 1};
        for (const Header& h : c.headers) {
            psv header = make_item(1001);
            // Without a width none of the three members is declared; this also keeps the null
            // format from being made into a string.
            if (h.width >= 0) {
                header.declare("dataX", h.width, true);
                header.declare("dataY", 6, true);
                header.declare("dataFormat", std::string(h.format), true);
            }
            std::string refusal;
            try {
                shapes.announce(&ids[h.input], header);
            } catch (const char* text) {
                refusal = text;
            }
            EXPECT_EQ(!refusal.empty(), h.refused) << refusal;
            if (h.refused) {
                // The height is 6 in every header, and the format appears without "CPU::". The
                // text stops at "u_1x" so that it fits both u_1x16 and u_1x8.
                EXPECT_NE(refusal.find(" x 6 u_1x"), std::string::npos) << refusal;
                EXPECT_NE(refusal.find("takes frames of one shape"), std::string::npos) << refusal;
            }
            // The refusal can still be asked for after the throw, for each input separately.
            EXPECT_EQ(shapes.refused(&ids[h.input]), h.refused);
        }
    }
}
