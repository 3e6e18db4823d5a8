#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "run/workers_probe.h"

namespace {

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
        a->putEvent({1000000, 0});
        b->putEvent({1000000, 0});
        delete root;
    }
}

}  // namespace
