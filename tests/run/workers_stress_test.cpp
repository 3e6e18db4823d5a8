/*
 * Runs workers against the timings most likely to lose an event or hang a stop: posts swept across
 * the idle spin, many producers at once, an exit while others keep posting, and the deletion of a
 * tree whose children post to each other. Failures show as a missed time limit, a wrong order or
 * count, or a test that never ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bounded_spin.h"
#include "run/spin_phase.h"
#include "run/workers_probe.h"

namespace {

// An idle worker spins on its queue for a while, then sleeps on its condition
// variable: an event posted at any moment of that, also just as the spin
// gives up, is handled.
TEST(EventWorkerStress, EventPostedAsTheIdleWorkerStopsSpinningIsHandled) {
    Recorder worker;
    worker.start();
    // With a spin of 1 us or less the span is 3 us: the 60 delays lie 50 ns apart, and 600 rounds
    // sweep them ten times.
    const std::chrono::nanoseconds span =
        3 * std::max<std::chrono::nanoseconds>(hand_over_spin(), std::chrono::microseconds(1));
    constexpr int kRounds = 600;
    for (int round = 0; round < kRounds; ++round) {
        // The delay has to start from an idle worker, or it would pass while the previous event is
        // still being finished.
        ASSERT_TRUE(worker.waitUntilIdle(std::chrono::seconds(10)));
        busy_wait(sweep_delay(round, 60, span));
        worker.putEvent({round, 0});
        ASSERT_TRUE(worker.waitHandledFor(round + 1, std::chrono::seconds(10)))
            << "event of round " << round << " lost";
    }
    const std::vector<Probe> handled = worker.handledSoFar();
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(handled[round].code, round);
}

TEST(EventWorkerStress, ManyProducersKeepPerThreadOrderAndNeverOverlap) {
    expect_posting_order_per_producer(8, 5000);
}

TEST(EventWorkerStress, StoppingWhileOthersPostEndsCleanlyAndHandlesNothingAfterwards) {
    for (int round = 0; round < 50; ++round) {
        Recorder worker;
        worker.start();
        std::atomic<bool> stop{false};
        std::vector<std::thread> posters;
        for (int p = 0; p < 3; ++p)
            posters.emplace_back([&] {
                while (!stop) worker.putEvent({1, 0});
            });
        worker.waitHandled(10);
        worker.exit();
        // Read after exit has returned but while the posters still run, so an event handled too
        // late would change the count.
        const size_t handledAtStop = worker.handledSoFar().size();
        stop = true;
        for (std::thread& t : posters) t.join();
        EXPECT_TRUE(worker.isFinished());
        EXPECT_EQ(worker.handledSoFar().size(), handledAtStop);
    }
}

// Master whose handler passes every event to a sibling until its count runs out.
class Relay : public CMasterEventWorker<Probe> {
public:
    ~Relay() override { exit(); }
    void eventSwitch(Probe& event) override {
        // A count of 0 ends the relay, as does a missing peer.
        if (event.code > 0 && peer) peer->putEvent({event.code - 1, 0});
    }
    Relay* peer = nullptr;
};

TEST(EventWorkerStress, DeletingATreeWhoseChildrenPostToEachOtherStopsEveryThread) {
    for (int round = 0; round < 50; ++round) {
        auto* root = new Relay;
        auto* a = new Relay;
        auto* b = new Relay;
        root->adopt(a);
        root->adopt(b);
        a->peer = b;
        b->peer = a;
        root->start();
        a->start();
        b->start();
        // A million hops per event keep both children posting while the tree is being deleted.
        a->putEvent({1000000, 0});
        b->putEvent({1000000, 0});
        // Deletes a and b too, since root adopted them.
        delete root;
    }
}

}  // namespace
