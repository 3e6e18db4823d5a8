// The hand-over between two stage workers: the producing stage's put on the
// test thread, the reading stage's EVENT_DATA handling on its own thread into
// a sink, with the producer acting at every moment of the reader's spins;
// each case also with both threads kept on one processor (as the scheduler
// often places a stage and its reader), where a spinning side holds the
// processor that the other side needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "Render.h"
#include "TBuffer.h"
#include "bounded_spin.h"
#include "cNameSpace.h"
#include "framework/handles_fresh_pool.h"
#include "run/spin_phase.h"
#include "support/event_items.h"

namespace {

// End of the reading stage's chain: keeps the "seq" of every item (-1 for
// none) on the stage's thread for the test thread.
class SequenceSink : public cChain {
public:
    void put(psv& item) override {
        const psv* seq = item.rNs().lookup("seq");
        std::lock_guard<std::mutex> lock(mutex);
        arrived.push_back(seq != nullptr ? seq->rInt() : -1);
        cond.notify_all();
    }
    // False when fewer than `count` items arrived within `limit`.
    bool waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return arrived.size() >= count; });
    }
    std::vector<int> sequence() {
        std::lock_guard<std::mutex> lock(mutex);
        return arrived;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<int> arrived;
};

psv numbered(int seq) {
    psv item = make_item(CT_DATA);
    item.declare("seq", seq, true);
    return item;
}

// A producing stage (driven from the test thread) wired to a reading stage
// whose chain is the sink; with the parameter true, the test thread and the
// reading stage's thread (which inherits its mask) run on one processor.
class StageHandOverStress : public FreshPool, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshPool::SetUp();
        if (GetParam()) pinned.emplace();
        psv config = make_item(CT_HEADER);
        reader = std::make_unique<Render>(config);
        reader->chainHead = &sink;
        producer = std::make_unique<Render>(config);
        producer->ring = new TBuffer(8, "", false);
        producer->nextWorker = reader.get();
        reader->start();
        psv header = make_header(2, 2, "CPU::u_1x16");
        producer->put(header);
        ASSERT_TRUE(sink.waitFor(1, std::chrono::seconds(10)));
    }
    void TearDown() override {
        if (reader) reader->exit();
        producer.reset();
        reader.reset();
        pinned.reset();
        FreshPool::TearDown();
    }

    std::optional<OnOneProcessor> pinned;

    SequenceSink sink;
    std::unique_ptr<Render> reader;
    std::unique_ptr<Render> producer;
};

// The reader spins on the ring, then on its queue, then sleeps: an item put
// at any moment of that, also just as it goes to sleep, reaches it.
TEST_P(StageHandOverStress, ItemPutAsTheReaderGoesToSleepIsTaken) {
    const std::chrono::nanoseconds span =
        4 * std::max<std::chrono::nanoseconds>(hand_over_spin(), std::chrono::microseconds(1));
    constexpr int kRounds = 600;
    for (int round = 0; round < kRounds; ++round) {
        busy_wait(sweep_delay(round, 80, span));
        psv item = numbered(round);
        producer->put(item);
        ASSERT_TRUE(sink.waitFor(round + 2, std::chrono::seconds(10)))
            << "item of round " << round << " never arrived";
    }
    const std::vector<int> arrived = sink.sequence();
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(arrived[round + 1], round);
}

// Bursts that fill the ring and gaps of every length between them: every item
// arrives once, in order.
TEST_P(StageHandOverStress, BurstsAndGapsKeepEveryItemInOrder) {
    const std::chrono::nanoseconds span =
        4 * std::max<std::chrono::nanoseconds>(hand_over_spin(), std::chrono::microseconds(1));
    constexpr int kBursts = 300;
    int seq = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i <= burst % 12; ++i) {
            psv item = numbered(seq++);
            producer->put(item);
        }
        busy_wait(sweep_delay(burst, 40, span));
    }
    ASSERT_TRUE(sink.waitFor(seq + 1, std::chrono::seconds(30)));
    const std::vector<int> arrived = sink.sequence();
    ASSERT_EQ(static_cast<int>(arrived.size()), seq + 1);
    for (int i = 0; i < seq; ++i) ASSERT_EQ(arrived[i + 1], i);
}

// A stream that stops after a burst of any length (the ring filled or not),
// at any moment of the reader's busy spin, its yielding and its sleep: every
// item of the burst arrives without a further put, none is held back for a
// later one; the end item arrives last.
TEST_P(StageHandOverStress, EveryItemOfABurstArrivesWithoutALaterPutAndTheEndComesLast) {
    const std::chrono::nanoseconds span =
        4 * std::max<std::chrono::nanoseconds>(hand_over_spin(), std::chrono::microseconds(1));
    constexpr int kBursts = 240;
    int seq = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        busy_wait(sweep_delay(burst, 48, span));
        for (int i = 0; i <= burst % 13; ++i) {
            psv item = numbered(seq++);
            producer->put(item);
        }
        ASSERT_TRUE(sink.waitFor(seq + 1, std::chrono::seconds(10)))
            << "an item of burst " << burst << " was held back";
    }
    psv end = make_item(CT_END);
    producer->put(end);
    ASSERT_TRUE(sink.waitFor(seq + 2, std::chrono::seconds(10))) << "the end item was held back";
    const std::vector<int> arrived = sink.sequence();
    ASSERT_EQ(static_cast<int>(arrived.size()), seq + 2);
    for (int i = 0; i < seq; ++i) ASSERT_EQ(arrived[i + 1], i);
    EXPECT_EQ(arrived.back(), -1) << "the end item is not last";
}

INSTANTIATE_TEST_SUITE_P(Processors, StageHandOverStress, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OneProcessor" : "AnyProcessor";
                         });

}  // namespace
