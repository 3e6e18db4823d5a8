// Many frames through three stages on their own threads, with a second output
// into a merging stage: every frame arrives twice, intact, and the end once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Render.h"
#include "RunMonitor.h"
#include "runner_chain_fixture.h"
#include "runner_stage_probe.h"

using runner_chain::stage_block;
using runner_stage::Arrival;
using runner_stage::StageProbe;

// The source sends each frame to the middle stage and, by its second output, straight to the
// merging stage. The middle stage passes its own on to the merging stage too, so each frame
// reaches the probe twice.
TEST(RunnerStageStress, ThreeStagesWithSecondOutputDeliverEveryFrameTwice) {
    runner_chain::bind_pool();
    const std::string steps = TEST_STEPS_LIBRARY;
    const int frames = 300;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        StageProbe probe;
        RunMonitor monitor;
        Render* source = new Render(stage_block({steps}, {"tsource"}, frames, 32, 16));
        Render* middle = new Render(stage_block({steps}, {"merge", "tpass"}));
        Render* merging = new Render(stage_block({steps, ""}, {"merge", "tpass"}));
        std::vector<Render*> stages{source, middle, merging};
        for (Render* stage : stages) {
            probe.adopt(stage);
            stage->monitor = &monitor;
            stage->ring = new TBuffer(8, "", false);
            // Queued before the thread starts, so it precedes the run event, which goes out only
            // after all three stages report that they are built.
            stage->putEvent(SEvent(EVENT_INIT));
        }
        source->nextWorker = middle;
        source->ring1 = new TBuffer(8, "", true);
        source->next1Worker = merging;
        middle->nextWorker = merging;
        merging->nextWorker = &probe;
        merging->merge = true;
        // The two inputs are the middle stage and the second output of the source. The end must
        // wait for both, or frames of the slower path would arrive after it.
        merging->inputs = 2;
        psv runItem = make_item(1002);
        monitor.expectStages(3,
                             [source, runItem] { source->putEvent(SEvent(EVENT_RUN, runItem)); });
        testing::internal::CaptureStdout();
        for (Render* stage : stages) stage->start();
        probe.start();
        probe.waitForEnds(1);
        // The probe's thread fills `arrivals` under a mutex that the checks below do not take, so
        // it has to be stopped first.
        probe.exit();
        testing::internal::GetCapturedStdout();

        std::map<int, int> seen;
        for (const Arrival& a : probe.arrivals) {
            if (a.eventType != 1002) continue;
            ++seen[a.frame];
            EXPECT_TRUE(a.pixelsRight) << "frame " << a.frame;
        }
        EXPECT_EQ(static_cast<int>(seen.size()), frames);
        for (const auto& [frame, count] : seen) EXPECT_EQ(count, 2) << "frame " << frame;
        EXPECT_EQ(probe.ends, 1);
        // Nothing may follow the end, neither a late frame nor a second end.
        EXPECT_EQ(probe.arrivals.back().eventType, 1003);
        EXPECT_FALSE(monitor.failed()) << monitor.firstFailure();
    }
}
