#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CTextureArray.h"
#include "TBuffer.h"
#include "bounded_spin.h"
#include "cArray.h"
#include "framework/handles_fresh_pool.h"
#include "handles.h"
#include "run/ringbuffer_harness.h"
#include "run/spin_phase.h"

using namespace ringbuffer_harness;

namespace {

struct Stream {
    bool copyMode;
    int items;
    int headerEvery;  // a header of the other frame shape before every n-th item; 0: never
    // The consumer holds each frame for a while and checks it again, then
    // releases it (as the application does) or keeps it until its next take.
    bool holds = false;
    bool releases = false;
};

// Frame shapes that alternate at each later header: equal bytes, other size.
constexpr int kShapes[2][2] = {{8, 2}, {2, 8}};
constexpr int kPixels = 16;

uint16_t pixel_value(int sequence) { return static_cast<uint16_t>(sequence * 7 + 1); }

void fill(uint32_t handle, int sequence) {
    cArray* pixels = getPhA(handle);
    uint16_t* values = reinterpret_cast<uint16_t*>(pixels->data);
    std::fill(values, values + pixels->dx * pixels->dy, pixel_value(sequence));
}

// What the consumer saw, checked on the test thread after the join.
struct Seen {
    int taken = 0;
    int outOfOrder = 0;
    int wrongPixels = 0;
    int changedWhileHeld = 0;
    int headers = 0;
    bool ended = false;
    std::set<const cArray*> arrays;
};

}  // namespace

class RingBufferStress : public FreshPool {
protected:
    // The producer thread sends a header, the items and the end through one
    // ring, posting a wake-up after each put as a stage does; the consumer
    // thread takes and checks every item before it takes the next.
    // `circulating` (when given) receives the arrays of the producer's frame
    // and of the slot textures once the producer has put everything.
    Seen runStream(const Stream& stream, std::set<const cArray*>* circulating) {
        TBuffer ring(8, "", stream.copyMode);
        ConsumerWakeup wakeup;
        Seen seen;

        std::thread producer([&] {
            int shape = 0;
            auto header = [&] {
                psv item = make_header(kShapes[shape][0], kShapes[shape][1], "CPU::u_1x16");
                ring.waitForRoom();
                ring.put(item);
                wakeup.post();
            };
            header();
            auto own =
                std::make_unique<CTextureArray>(kShapes[0][0], kShapes[0][1], 1, fmt::u_1x16);
            for (int i = 0; i < stream.items; ++i) {
                if (stream.headerEvery != 0 && i > 0 && i % stream.headerEvery == 0) {
                    shape = 1 - shape;
                    header();
                    own = std::make_unique<CTextureArray>(kShapes[shape][0], kShapes[shape][1], 1,
                                                          fmt::u_1x16);
                }
                uint32_t handle = own->items[0]->handle;
                fill(handle, i);
                psv item = make_frame(handle, i);
                ring.waitForRoom();
                ring.put(item);
                wakeup.post();
            }
            psv end = make_item(CT_END);
            ring.waitForRoom();
            ring.put(end);
            textureCount = ring.textures().size();
            if (circulating != nullptr) {
                circulating->insert(getPhA(own->items[0]->handle));
                for (const CTexture* texture : ring.textures())
                    circulating->insert(getPhA(texture->handle));
            }
            wakeup.post();
        });

        std::thread consumer([&] {
            int64_t posts = 0;
            while (!seen.ended) {
                psv item;
                while (!seen.ended && ring.take(item)) {
                    int type = item["eventType"].rInt();
                    if (type == CT_END) {
                        seen.ended = true;
                    } else if (type == CT_HEADER) {
                        ++seen.headers;
                    } else {
                        if (item["seq"].rInt() != seen.taken) ++seen.outOfOrder;
                        const cArray* pixels = getPhA(static_cast<uint32_t>(item["handle"].rInt()));
                        const uint16_t* values = reinterpret_cast<const uint16_t*>(pixels->data);
                        const uint16_t expected = pixel_value(seen.taken);
                        const auto intact = [&] {
                            return pixels->dx * pixels->dy == kPixels &&
                                   std::all_of(values, values + kPixels,
                                               [&](uint16_t v) { return v == expected; });
                        };
                        if (!intact()) ++seen.wrongPixels;
                        if (stream.holds) {
                            busy_wait(sweep_delay(seen.taken, 16, std::chrono::microseconds(4)));
                            if (!intact()) ++seen.changedWhileHeld;
                        }
                        if (stream.releases) ring.release();
                        // Exchange mode circulates a bounded set of arrays; the cap
                        // bounds the set when headers bring new ones.
                        if (seen.arrays.size() < 64) seen.arrays.insert(pixels);
                        ++seen.taken;
                    }
                }
                if (!seen.ended) posts = wakeup.waitBeyond(posts);
            }
        });

        producer.join();
        consumer.join();
        return seen;
    }

    // The ring's textures when the producer had put everything.
    size_t textureCount = 0;
};

TEST_F(RingBufferStress, ExchangeModePassesEveryItemInOrderWithoutCopyingPixels) {
    const std::set<uint32_t> before = handlesInUse();
    std::set<const cArray*> circulating;
    Seen seen = runStream({false, 100000, 0}, &circulating);
    EXPECT_TRUE(seen.ended);
    EXPECT_EQ(seen.taken, 100000);
    EXPECT_EQ(seen.outOfOrder, 0);
    EXPECT_EQ(seen.wrongPixels, 0);
    EXPECT_EQ(seen.headers, 1);
    EXPECT_LE(textureCount, 8u) << "at most one texture per slot";
    EXPECT_EQ(circulating.size(), textureCount + 1) << "the producer's frame and the textures";
    for (const cArray* pixels : seen.arrays) EXPECT_EQ(circulating.count(pixels), 1u);
    EXPECT_EQ(handlesInUse(), before);
}

// The producer writes each frame into the array it got back from the ring,
// which is the one the consumer finished with last: never one the consumer
// still holds, whether it releases each frame or keeps it to its next take.
TEST_F(RingBufferStress, ProducerNeverWritesAnImageTheConsumerStillHolds) {
    struct Case {
        const char* name;
        Stream stream;
    };
    const Case cases[] = {
        {"exchange, kept to the next take", {false, 20000, 0, true, false}},
        {"exchange, released", {false, 20000, 0, true, true}},
        {"copy, kept to the next take", {true, 20000, 0, true, false}},
        {"copy, released, later headers", {true, 20000, 500, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<uint32_t> before = handlesInUse();
        Seen seen = runStream(c.stream, nullptr);
        EXPECT_TRUE(seen.ended);
        EXPECT_EQ(seen.taken, c.stream.items);
        EXPECT_EQ(seen.outOfOrder, 0);
        EXPECT_EQ(seen.wrongPixels, 0);
        EXPECT_EQ(seen.changedWhileHeld, 0);
        EXPECT_LE(textureCount, 8u);
        EXPECT_EQ(handlesInUse(), before);
    }
}

TEST_F(RingBufferStress, LaterHeadersOfAnotherShapeLoseNoItemAndLeakNoTexture) {
    struct Case {
        const char* name;
        Stream stream;
    };
    const Case cases[] = {
        {"exchange mode", {false, 10000, 250}},
        {"copy mode", {true, 10000, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<uint32_t> before = handlesInUse();
        Seen seen = runStream(c.stream, nullptr);
        EXPECT_TRUE(seen.ended);
        EXPECT_EQ(seen.taken, c.stream.items);
        EXPECT_EQ(seen.outOfOrder, 0);
        EXPECT_EQ(seen.wrongPixels, 0);
        EXPECT_EQ(seen.headers, c.stream.items / c.stream.headerEvery);
        EXPECT_EQ(handlesInUse(), before);
    }
}

// The producer of a full ring spins, then sleeps, until a take makes room; the
// consumer takes at every moment of that (before, during and after the spin),
// and each wait ends only with room: no put is refused and no item is lost or
// reordered.
TEST_F(RingBufferStress, FullRingHoldsTheProducerUntilATakeWhateverTheMomentOfTheTake) {
    // Also with both threads on one processor, where the spinning side holds
    // the processor that the other side needs.
    for (const bool oneProcessor : {false, true}) {
        SCOPED_TRACE(oneProcessor ? "one processor" : "any processor");
        std::optional<OnOneProcessor> pinned;
        if (oneProcessor) pinned.emplace();
        TBuffer ring(8, "", false);
        psv header = make_header(2, 2, "CPU::u_1x16");
        ring.put(header);
        psv taken;
        ASSERT_TRUE(ring.take(taken));
        constexpr int kItems = 3000;
        const std::chrono::nanoseconds span =
            3 * std::max<std::chrono::nanoseconds>(hand_over_spin(), std::chrono::microseconds(1));
        std::atomic<int> refused{0};
        std::atomic<int> fullAfterWait{0};
        std::atomic<bool> producerDone{false};
        ConsumerWakeup wakeup;

        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) {
                psv item = make_item(CT_DATA);
                item.declare("seq", i, true);
                ring.waitForRoom();
                if (ring.isFull()) ++fullAfterWait;
                if (!ring.putItem(item)) ++refused;
                wakeup.post();
            }
            producerDone = true;
            wakeup.post();
        });
        std::vector<int> order;
        int64_t posts = 0;
        while (static_cast<int>(order.size()) < kItems) {
            const bool lastPost = producerDone;
            // Let the producer fill the ring and wait on it for a varying time.
            if (ring.heldCount() == 7)
                busy_wait(sweep_delay(static_cast<int>(order.size()), 50, span));
            psv item;
            if (ring.take(item)) {
                order.push_back(item["seq"].rInt());
            } else if (lastPost) {
                break;  // items were lost
            } else {
                posts = wakeup.waitBeyond(posts);
            }
        }
        producer.join();
        EXPECT_EQ(refused.load(), 0);
        EXPECT_EQ(fullAfterWait.load(), 0);
        ASSERT_EQ(static_cast<int>(order.size()), kItems);
        for (int i = 0; i < kItems; ++i) ASSERT_EQ(order[i], i);
    }
}
