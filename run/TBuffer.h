#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CPUBase.h"
#include "CTexture.h"
#include "bounded_spin.h"

// Ring buffer between two stages: one producer, the stage whose chain output
// it receives (put, on the producer's thread), and one consumer, the next
// stage or the application (take, on the consumer's thread). A ring of `size`
// slots holds at most `size` - 1 items. Each slot has a CPU texture of the
// stream's size and format, made when a frame is first put into that slot, so
// a header announcing large frames costs nothing until they come: putting an
// item that carries a "handle" exchanges its pool entry with the slot
// texture's (exchange mode) or copies its pixels into the slot texture (copy
// mode), and taking it sets its "handle" to the slot texture's handle. The
// image of a taken item stays in its slot until the consumer takes its next
// item.
//
// Stream headers are queued like any item, refused beyond FrameShape's limit;
// after a header of another size or format each slot gets a new texture with
// its next frame, and its old one is freed then (the consumer has taken the
// item after the slot's last one). The consumer takes items only through
// take(), which gives each item the handle of the texture that holds its
// image.
//
// Locking: the producer alone writes the slot at `writeIndex` and its
// texture, and does so without the lock (the exchange or copy included):
// the consumer reads a slot only once `writeIndex` has moved past it, and the
// producer comes back to a slot only after the consumer has taken the item
// after it, since a ring never fills its last slot. `mutex` is held only for
// the short steps that both sides see: moving either index and the
// consumer's idle flag. Both indexes are atomics, so either
// side may count the items held without the lock. The producer waits on
// `cond` while the ring is full (waitForRoom), after a short spin on
// `readIndex`, and a take that makes room in a full ring signals it.
//
// Waking the consumer: a consumer takes until take() finds the ring empty,
// or takes some items and asks heldOrIdle() (or heldOrIdleAfterSpin()); it
// is idle once either found the ring empty. The producer asks consumerToWake() after each stored
// item; it is true once for the first item stored after the consumer went
// idle, so the consumer is told of new items only when it may be waiting,
// never while it is still taking. The field order follows the step interface.
class TBuffer : public CPUBase {
public:
    // `name` is not used.
    TBuffer(int slotCount, const std::string& name, bool copyMode);
    ~TBuffer() override;

    // putItem for a chain, which learns nothing of a dropped item.
    void put(psv& item) override;
    // Producer: stores one item by its "eventType" and returns whether it was
    // stored; false when the ring is full or the item's failure was printed
    // and the item dropped. A stream header (1001) sets the frame shape of
    // the items after it (storeHeader), a data item (1002) is stored with its
    // pixels (storeData), the end item (1003) without its "handle"
    // (storeEnd), and any other "eventType" (1004 included) as a deep copy;
    // a 1004 header with Int "dataX" and "dataY" sets the frame shape too,
    // its frames in the stream's format so far when it names none.
    bool putItem(psv& item);
    // putItem for a caller that has read the item's "eventType" already.
    bool putItem(psv& item, int eventType);
    const char* className() override;

    // Stores one item; false, storing nothing, when the ring is full. Throws a
    // text when the item's "handle" cannot be handed over (the ring is then
    // unchanged): a handle not in use, no slot texture for the stream's
    // format, or, in copy mode, pixels of another type or fewer bytes than the
    // slot texture's.
    bool putN(psv& item);

    // Consumer: takes the next item into `item` and returns true, or returns
    // false when the ring is empty, and the consumer counts as idle from then
    // on. Signals `cond` when the ring was full.
    bool take(psv& item);
    // Consumer, after taking: true when items are held; otherwise the
    // consumer counts as idle from then on and false is returned.
    bool heldOrIdle();
    // heldOrIdle after a short spin (hand_over_spin) for the producer's next
    // item, which ends early when `interrupted` returns true: a consumer that
    // keeps up with its producer takes the next item without going idle, so
    // the producer need not wake it.
    template <class Interrupted>
    bool heldOrIdleAfterSpin(Interrupted&& interrupted) {
        spin_until([&] { return heldCount() > 0 || interrupted(); }, hand_over_spin());
        return heldOrIdle();
    }
    // Producer: whether the consumer is to be told of the items stored since
    // it went idle; true once, for the first of them.
    bool consumerToWake();
    // Number of items held, read without the lock: exact on either side's
    // own thread until the other side moves its index.
    int heldCount() const;
    // Producer: whether the ring is full. Only the producer adds items, so a
    // ring it finds with room keeps it until its next put.
    bool isFull() const;
    // Producer: blocks while the ring is full, spinning briefly before it
    // sleeps on `cond`.
    void waitForRoom();

    // Producer: the texture of the slot, null before a frame was put there.
    const CTexture* slotTexture(int slot) const;

    // The stream's frames, from the last header stored.
    FrameShape frame;
    // Written under `mutex` by their own side only; read by either side.
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    int32_t size;
    bool initialized = false;
    bool copyMode;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<psv> slots;

private:
    // Reads "dataX" and "dataY" (required; throws a text when missing or
    // beyond FrameShape's limit) and "dataFormat"; a header without a known
    // format is marked 1004 and its frames get slot textures of `formatless`.
    // Stores it.
    bool storeHeader(psv& header, eMode formatless = fmt::f_1x32);
    // Stores one data item; a failure is printed here and drops the item.
    bool storeData(psv& item);
    // Stores the end item, as a copy without "handle" when it has one: an end
    // item carries no frame to hand over. Prints no timing line.
    bool storeEnd(psv& item);
    // Stores the item in the slot at `writeIndex`, then moves `writeIndex`
    // on under the lock; false, storing nothing, when the ring is full.
    bool store(psv& item);
    // Hands the item's image to the slot's texture; returns the slot's handle.
    uint32_t handOver(int itemHandle, int slot);
    // The slot's texture, made (or made again) for the stream's frames first.
    CTexture& slotTextureFor(int slot);

    // Per slot: the texture handle that holds the stored item's image (0 for
    // an item without "handle").
    std::vector<uint32_t> slotHandles;
    // Per slot: its texture, made by the producer when a frame needs it and
    // touched by the producer only.
    std::vector<std::unique_ptr<CTexture>> slotTextures;
    // The consumer found the ring empty and has not been told of an item
    // since (guarded by `mutex`).
    bool consumerIdle = true;
    // A store found the consumer idle; set and cleared on the producer's
    // thread only.
    bool wakePending = false;
};
