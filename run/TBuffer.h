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
// slots holds at most `size` - 1 items. Frames travel in CPU textures of the
// stream's size and format that the ring owns: putting an item that carries a
// "handle" exchanges its pool entry with a ring texture's (exchange mode) or
// copies its pixels into one (copy mode), and taking it sets its "handle" to
// that texture's handle. The image of a taken item stays in its texture until
// the consumer takes its next item or calls release().
//
// Textures are handed out warm: once the consumer is done with a texture
// (it took the item after it, or released it), the producer takes it back at
// its next store, and each store uses the texture taken back last, making a
// new one only when none is spare. So a header announcing large frames costs
// nothing until they come, a ring whose consumer keeps up circulates two or
// three textures, and in exchange mode the producer gets back the array
// that the consumer touched last, still in the cache, for its next frame. A
// ring never holds more textures than slots.
//
// Stream headers are queued like any item, refused beyond FrameShape's limit;
// after a header of another size or format the spare textures are freed, and
// so is each texture of the old shape when the consumer is done with it. The
// consumer takes items only through take(), which gives each item the handle
// of the texture that holds its image.
//
// Locking: the producer alone writes the slot at `writeIndex`, the textures
// and the spare list, and does so without the lock (the exchange or copy
// included): the consumer reads a slot only once `writeIndex` has moved past
// it, and the producer takes a texture back only once `released` (the
// consumer's count, an atomic) has moved past its item. `mutex` is held only for
// the short steps that both sides see: moving the read or write index and
// the consumer's idle flag. The indexes are atomics, so either
// side may count the items held without the lock. The producer waits on
// `cond` while the ring is full (waitForRoom), after a short spin on
// `readIndex`, and a take that makes room in a full ring signals it.
//
// Waking the consumer: a consumer takes until take() finds the ring empty,
// or takes some items and asks heldOrIdle() (or heldOrIdleAfterSpin(), or
// takes through takeArriving()); it is idle once either found the ring
// empty. The producer asks consumerToWake() after each stored
// item; it is true once for the first item stored after the consumer went
// idle (for a consumer that reads no image, see consumerReadsImages), so the
// consumer is told of new items only when it may be waiting, never while it
// is still taking. The field order follows the step interface.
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
    // Consumer: done with the image of the item taken last, before taking
    // the next; the producer may write its texture from then on.
    void release();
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
    // Consumer: takes the items held, and those the producer stores
    // meanwhile (heldOrIdleAfterSpin), handing each to `pass` in order, until
    // the ring stays empty (false: the consumer is idle), `pass` returns
    // false (false: nothing more is taken), or `interrupted` returns true
    // after a round of items (true: items may be held, and the consumer is
    // not idle, so the caller comes back for them). The items held when a
    // round begins are taken in that round.
    template <class Pass, class Interrupted>
    bool takeArriving(Pass&& pass, Interrupted&& interrupted) {
        psv item;
        do {
            const int available = heldCount();
            for (int taken = 0; taken < available && take(item); ++taken) {
                if (!pass(item)) return false;
            }
            if (!heldOrIdleAfterSpin(interrupted)) return false;
        } while (!interrupted());
        return true;
    }
    // Producer: whether the consumer is to be told of the items stored since
    // it went idle; true once, for the first of them (for a consumer that
    // reads no image, for the first that is no data item or finds half the
    // slots held).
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

    // Producer: the texture that holds the image of the slot's item; null
    // when the slot holds none or its texture has been taken back.
    const CTexture* slotTexture(int slot) const;
    // Producer: every texture the ring owns, in slots and spare.
    std::vector<const CTexture*> textures() const;

    // Whether the consumer reads the images of the items it takes. In
    // exchange mode, a ring whose consumer reads none (the application
    // without an -out file) checks each CPU image as an exchange would,
    // failing the same way, but leaves it with the producer: the items taken
    // keep the producer's "handle", and the producer may write its image
    // again at once, so a source writes every frame into one warm array. GPU
    // textures are exchanged as ever. Such a consumer only frees the slots
    // of data items, so it is told of them once half the slots are held
    // (consumerToWake), of any other item at once. Set before the first put.
    bool consumerReadsImages = true;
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
    // Takes back what the consumer is done with, stores the item in the slot
    // at `writeIndex`, then moves `writeIndex` on under the lock; false,
    // storing nothing, when the ring is full.
    bool store(psv& item);
    // Hands the item's image to a texture for the slot; returns its handle,
    // or 0 when the image stays with the producer (consumerReadsImages).
    uint32_t handOver(int itemHandle, int slot);
    // The slot's texture: the spare one taken back last, or a new one for
    // the stream's frames when none is spare.
    CTexture& slotTextureFor(int slot);
    // Takes back the textures of the items the consumer is done with, in
    // order, keeping those of the stream's frames as spare.
    void takeBackReleased();
    bool fitsStream(const CTexture& texture) const;

    // Per slot: the texture handle that holds the stored item's image (0 for
    // an item without "handle").
    std::vector<uint32_t> slotHandles;
    // Per slot: the texture holding its item's image, until taken back.
    // Touched by the producer only, as are `spare` and `takeBackIndex`.
    std::vector<std::unique_ptr<CTexture>> slotTextures;
    // Textures the consumer is done with, the one taken back last at the end.
    std::vector<std::unique_ptr<CTexture>> spare;
    // Items counted from the first stored, whose slot is their count modulo
    // `size`: those whose textures were taken back (producer), those taken
    // (consumer) and those the consumer is done with (written by the
    // consumer only).
    uint64_t takenBack = 0;
    uint64_t takenCount = 0;
    std::atomic<uint64_t> released{0};
    // The consumer found the ring empty and has not been told of an item
    // since (guarded by `mutex`).
    bool consumerIdle = true;
    // A store found the consumer idle; set and cleared on the producer's
    // thread only.
    bool wakePending = false;
    // The item stored last is a data item (producer).
    bool storedData = false;
};
