#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTextureArray.h"
#include "TBuffer.h"
#include "cArray.h"
#include "framework/handles_fresh_pool.h"
#include "handles.h"
#include "run/ringbuffer_harness.h"
#include "run_options.h"

using namespace ringbuffer_harness;

namespace {

std::string captured(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// A fresh pool plus producer frames: handles that the test owns, each with a
// pixel array whose bytes count up from a seed.
class RingBuffer : public FreshPool {
protected:
    void TearDown() override {
        for (uint32_t h : frames) {
            delete getPhA(h);
            freeHandle(h);
        }
        FreshPool::TearDown();
    }

    uint32_t frame(eType type, int dx, int dy, uint8_t seed) {
        uint32_t h = allocHandle();
        cArray* pixels = new cArray(type, dx, dy, 1);
        for (int i = 0; i < pixels->sizeOf(); ++i) pixels->data[i] = static_cast<uint8_t>(seed + i);
        setPhA(h, pixels);
        frames.push_back(h);
        return h;
    }

    static bool holdsPattern(const cArray* pixels, uint8_t seed, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            if (pixels->data[i] != static_cast<uint8_t>(seed + i)) return false;
        }
        return true;
    }

    // Puts a header of 4 x 3 u_1x16 frames into the ring and takes it out again.
    void startStream(TBuffer& ring) {
        psv header = make_header(4, 3, "CPU::u_1x16");
        ring.put(header);
        psv taken;
        ASSERT_TRUE(ring.take(taken));
    }

    std::vector<uint32_t> frames;
};

TEST_F(RingBuffer, HoldsOneItemFewerThanItsSlots) {
    TBuffer ring(8, "", false);
    psv taken;
    EXPECT_FALSE(ring.take(taken));
    for (int i = 0; i < 7; ++i) {
        psv item = make_item(CT_DATA);
        ASSERT_TRUE(ring.putN(item)) << i;
    }
    psv eighth = make_item(CT_DATA);
    EXPECT_FALSE(ring.putN(eighth));
    EXPECT_EQ(ring.heldCount(), 7);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_TRUE(ring.putN(eighth));
    EXPECT_EQ(ring.heldCount(), 7);
}

// The consumer is idle at first and again each time take() finds the ring
// empty; only the first item stored after that asks for it to be told.
TEST_F(RingBuffer, ConsumerIsToldOnlyOfTheFirstItemAfterItWentIdle) {
    TBuffer ring(8, "", false);
    psv taken;
    const auto store = [&ring] {
        psv item = make_item(CT_DATA);
        EXPECT_TRUE(ring.putN(item));
        return ring.consumerToWake();
    };
    EXPECT_TRUE(store());
    EXPECT_FALSE(ring.consumerToWake());
    EXPECT_FALSE(store());
    EXPECT_FALSE(store());
    ASSERT_TRUE(ring.take(taken));
    EXPECT_FALSE(store()) << "the consumer is still taking";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.take(taken));
    EXPECT_FALSE(store()) << "the consumer has not yet found the ring empty";
    ASSERT_TRUE(ring.take(taken));
    EXPECT_FALSE(ring.take(taken));
    EXPECT_TRUE(store());
    EXPECT_FALSE(store());
    // A consumer that takes what it saw and then asks.
    ASSERT_TRUE(ring.take(taken));
    EXPECT_TRUE(ring.heldOrIdle());
    EXPECT_FALSE(store()) << "the consumer is to come back on its own";
    ASSERT_TRUE(ring.take(taken));
    ASSERT_TRUE(ring.take(taken));
    EXPECT_FALSE(ring.heldOrIdle());
    EXPECT_TRUE(store());
}

// A consumer that spins for the next item stays busy when one is held, and
// goes idle, so that the next item wakes it, when the spin ends without one.
TEST_F(RingBuffer, ConsumerSpinningForTheNextItemGoesIdleOnlyWithoutOne) {
    TBuffer ring(8, "", false);
    psv taken;
    psv first = make_item(CT_DATA);
    ASSERT_TRUE(ring.putN(first));
    EXPECT_TRUE(ring.consumerToWake());
    int asked = 0;
    const auto interrupted = [&asked] {
        ++asked;
        return true;
    };
    EXPECT_TRUE(ring.heldOrIdleAfterSpin(interrupted)) << "an item is held";
    psv second = make_item(CT_DATA);
    ASSERT_TRUE(ring.putN(second));
    EXPECT_FALSE(ring.consumerToWake()) << "the consumer is still taking";
    ASSERT_TRUE(ring.take(taken));
    ASSERT_TRUE(ring.take(taken));
    asked = 0;
    EXPECT_FALSE(ring.heldOrIdleAfterSpin(interrupted));
    EXPECT_GE(asked, 1) << "the spin asks whether to stop";
    psv third = make_item(CT_DATA);
    ASSERT_TRUE(ring.putN(third));
    EXPECT_TRUE(ring.consumerToWake()) << "the consumer went idle";
}

TEST_F(RingBuffer, HeaderFormatChoosesTheSlotTexturesAndIsStoredOnce) {
    struct Case {
        const char* name;
        const char* format;
        int storedEventType;
        eMode mode;
    };
    const Case cases[] = {
        {"no dataFormat", nullptr, CT_NOFORMAT, fmt::f_1x32},
        {"unknown dataFormat", "CPU::rgb", CT_NOFORMAT, fmt::f_1x32},
        {"u_1x16", "CPU::u_1x16", CT_HEADER, fmt::u_1x16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBuffer ring(8, "", false);
        psv header = make_header(6, 5, c.format);
        ring.put(header);
        EXPECT_EQ(ring.heldCount(), 1);
        ASSERT_NE(ring.textures, nullptr);
        EXPECT_EQ(ring.textures->mode, c.mode);
        EXPECT_EQ(ring.textures->items.size(), 8u);
        EXPECT_EQ(ring.textures->items[0]->width, 6);
        EXPECT_EQ(ring.textures->items[0]->height, 5);
        EXPECT_EQ(ring.frame.width, 6);
        EXPECT_EQ(ring.frame.height, 5);
        psv taken;
        ASSERT_TRUE(ring.take(taken));
        EXPECT_EQ(taken["eventType"].rInt(), c.storedEventType);
    }
}

TEST_F(RingBuffer, HeaderReportsItsSetUpOnlyAtMessageLevel) {
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        bDebugLevel = level;
        TBuffer ring(8, "", false);
        psv header = make_header(2, 2, "CPU::u_1x8");
        const std::string printed = captured([&] { ring.put(header); });
        EXPECT_EQ(printed, level == 0 ? "" : "TBuffer::init OK \"TBuffer::init OK\"\n");
    }
    bDebugLevel = 0;
}

TEST_F(RingBuffer, ExchangeHandsTheImageOverWithoutCopying) {
    TBuffer ring(8, "", false);
    startStream(ring);
    uint32_t producer = frame(Ushort, 4, 3, 7);
    cArray* image = getPhA(producer);
    uint32_t slot = ring.textures->items[ring.writeIndex]->handle;
    cArray* slotImage = getPhA(slot);

    psv item = make_frame(producer, 1);
    ring.put(item);
    EXPECT_EQ(getPhA(producer), slotImage);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["handle"].rInt(), static_cast<int>(slot));
    EXPECT_EQ(getPhA(slot), image);
    EXPECT_TRUE(holdsPattern(image, 7, image->sizeOf()));
}

TEST_F(RingBuffer, ExchangeGivesTheProducerBackABufferShapedLikeItsOwn) {
    TBuffer ring(8, "", false);
    psv header = make_header(4, 3, "CPU::u_1x8");
    ring.put(header);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    uint32_t producer = frame(Uchar, 12, 3, 1);  // an RGB frame: three bytes per pixel
    cArray* image = getPhA(producer);

    psv item = make_frame(producer, 1);
    ring.put(item);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), image);
    const cArray* returned = getPhA(producer);
    EXPECT_EQ(returned->type, Uchar);
    EXPECT_EQ(returned->dx, 12);
    EXPECT_EQ(returned->dy, 3);
}

TEST_F(RingBuffer, CopyModeGivesTheConsumerAnEqualIndependentImage) {
    TBuffer ring(8, "", true);
    startStream(ring);
    uint32_t producer = frame(Ushort, 4, 3, 40);
    cArray* image = getPhA(producer);

    psv item = make_frame(producer, 1);
    ring.put(item);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    uint32_t slot = static_cast<uint32_t>(taken["handle"].rInt());
    EXPECT_NE(slot, producer);
    EXPECT_EQ(getPhA(producer), image);
    cArray* copy = getPhA(slot);
    ASSERT_NE(copy, image);
    ASSERT_EQ(copy->sizeOf(), image->sizeOf());
    EXPECT_EQ(std::memcmp(copy->data, image->data, image->sizeOf()), 0);

    image->data[0] = 0xEE;
    EXPECT_TRUE(holdsPattern(copy, 40, copy->sizeOf()));
    copy->data[1] = 0xDD;
    EXPECT_EQ(image->data[1], 41);
}

TEST_F(RingBuffer, CopyModeRefusesPixelsItCannotCopyWhole) {
    TBuffer ring(8, "", true);
    startStream(ring);
    struct Case {
        const char* name;
        uint32_t handle;
        const char* text;
    };
    uint32_t noArray = allocHandle();
    frames.push_back(noArray);
    const char* misfit = "does not fit the stream's 4 x 3 u_1x16 frames of 4 x 3 x 1 Ushort err";
    const Case cases[] = {
        {"fewer rows", frame(Ushort, 4, 2, 0), misfit},
        {"longer rows", frame(Ushort, 8, 3, 0), misfit},
        {"another element type", frame(Short, 4, 3, 0), misfit},
        {"no pixel array", noArray, "TBuffer: item handle has no pixel array err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv item = make_frame(c.handle, 1);
        std::string output = captured([&] { ring.put(item); });
        EXPECT_NE(output.find(c.text), std::string::npos) << output;
        EXPECT_EQ(ring.heldCount(), 0);
    }
}

// Every frame kind arrives whole through both modes: RGB frames are three
// bytes per pixel in the slots too.
TEST_F(RingBuffer, WholeFramesOfEveryFormatArriveInBothModes) {
    struct Case {
        const char* format;
        eType element;
        int perPixel;
    };
    const Case cases[] = {
        {"CPU::u_1x8", Uchar, 3}, {"CPU::u_1x16", Ushort, 1}, {"CPU::f_1x32", Float, 1}, {"CPU::f_1x16", Half, 1},
        {"CPU::f_4x32", Float, 4},
    };
    for (bool copyMode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.format) + (copyMode ? " copy" : " exchange"));
            TBuffer ring(8, "", copyMode);
            psv header = make_header(5, 3, c.format);
            ring.put(header);
            psv taken;
            ASSERT_TRUE(ring.take(taken));
            uint32_t producer = frame(c.element, 5 * c.perPixel, 3, 11);
            int bytes = getPhA(producer)->sizeOf();
            psv item = make_frame(producer, 1);
            ring.put(item);
            ASSERT_TRUE(ring.take(taken));
            const cArray* arrived = getPhA(static_cast<uint32_t>(taken["handle"].rInt()));
            ASSERT_EQ(arrived->dx, 5 * c.perPixel);
            ASSERT_EQ(arrived->dy, 3);
            EXPECT_TRUE(holdsPattern(arrived, 11, bytes));
            EXPECT_EQ(getPhA(producer)->sizeOf(), bytes) << "the producer keeps a whole frame";
        }
    }
}

TEST_F(RingBuffer, PutItemTellsWhetherTheItemWasStored) {
    // A handle not in use at the time of the call.
    auto unused = [] {
        uint32_t h = allocHandle();
        freeHandle(h);
        return h;
    };
    const std::function<psv()> header = [] { return make_header(4, 3, "CPU::u_1x16"); };
    const std::function<psv()> data = [this] { return make_frame(frame(Ushort, 4, 3, 0), 1); };
    const std::function<psv()> end = [] { return make_item(CT_END); };
    const std::function<psv()> other = [] { return make_item(CT_NOFORMAT); };
    struct Case {
        const char* name;
        bool started;  // a stream header was stored and taken first
        bool full;     // the ring is full when the item comes
        std::function<psv()> make;
        bool stored;
    };
    const Case cases[] = {
        {"header", false, false, header, true},
        {"header into a full ring", false, true, header, false},
        {"data item", true, false, data, true},
        {"data item into a full ring", true, true, data, false},
        {"data item before any header", false, false, [] { return make_item(CT_DATA); }, false},
        {"data item whose handle is not in use", true, false, [&] { return make_frame(unused(), 1); }, false},
        {"end item", false, false, end, true},
        {"end item into a full ring", false, true, end, false},
        {"end item whose pixels cannot move", true, false,
         [&] {
             psv item = make_item(CT_END);
             item.declare("handle", static_cast<int>(unused()), true);
             return item;
         },
         true},
        {"other event type", false, false, other, true},
        {"other event type into a full ring", false, true, other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBuffer ring(4, "", false);
        if (c.started) startStream(ring);
        while (c.full && ring.heldCount() < 3) {
            psv filler = make_item(CT_NOFORMAT);
            ASSERT_TRUE(ring.putN(filler));
        }
        const int heldBefore = ring.heldCount();
        psv item = c.make();
        bool stored = !c.stored;
        captured([&] { stored = ring.putItem(item); });
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(ring.heldCount(), heldBefore + (c.stored ? 1 : 0));
    }
}

TEST_F(RingBuffer, HandleNotInUseIsAnErrorForThatItemOnly) {
    TBuffer ring(8, "", false);
    startStream(ring);
    uint32_t freed = allocHandle();
    freeHandle(freed);
    psv bad = make_frame(freed, 1);
    EXPECT_EQ(captured([&] { ring.put(bad); }), "Handle::zero handle!!! err\n");
    EXPECT_EQ(ring.heldCount(), 0);
    EXPECT_THROW(ring.putN(bad), const char*);
    EXPECT_EQ(ring.heldCount(), 0);

    psv good = make_frame(frame(Ushort, 4, 3, 0), 2);
    ring.put(good);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 2);
}

TEST_F(RingBuffer, DataBeforeAnyHeaderIsReportedAndDropped) {
    TBuffer ring(8, "", false);
    psv item = make_item(CT_DATA);
    EXPECT_EQ(captured([&] { ring.put(item); }), "        Bla Bla err\n");
    EXPECT_EQ(ring.heldCount(), 0);
}

TEST_F(RingBuffer, HeaderWithoutFrameSizeFailsTowardsTheProducer) {
    TBuffer ring(8, "", false);
    psv header = make_item(CT_HEADER);
    header.declare("dataY", 3, true);
    std::string text;
    try {
        ring.put(header);
    } catch (const char* thrown) {
        text = thrown;
    }
    EXPECT_EQ(text, "[dataX] not found");
    EXPECT_EQ(ring.heldCount(), 0);
}

TEST_F(RingBuffer, OtherEventTypesAreStoredAsDeepCopies) {
    TBuffer ring(8, "", false);
    psv item = make_item(CT_NOFORMAT);
    item.declare("value", 1, true);
    ring.put(item);
    item["value"].rInt() = 2;
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_FALSE(taken.sharesWith(item));
    EXPECT_EQ(taken["value"].rInt(), 1);
    EXPECT_EQ(taken["eventType"].rInt(), CT_NOFORMAT);
}

TEST_F(RingBuffer, EndItemIsStoredWithoutATimingLine) {
    TBuffer ring(8, "", false);
    psv end = make_item(CT_END);
    EXPECT_EQ(captured([&] { ring.put(end); }), "");
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["eventType"].rInt(), CT_END);
}

TEST_F(RingBuffer, EndItemWhosePixelsCannotMoveStillEndsTheStream) {
    TBuffer ring(8, "", false);
    startStream(ring);
    uint32_t freed = allocHandle();
    freeHandle(freed);
    psv end = make_item(CT_END);
    end.declare("handle", static_cast<int>(freed), true);
    EXPECT_EQ(captured([&] { ring.put(end); }), "Handle::zero handle!!! err\n");
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["eventType"].rInt(), CT_END);
    EXPECT_FALSE(taken.isFound("handle"));
}

TEST_F(RingBuffer, FormatWithoutCpuTexturesPassesOnlyItemsWithoutPixels) {
    TBuffer ring(8, "", false);
    psv header = make_header(4, 3, "CPU::u_4x8");
    ring.put(header);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    psv item = make_frame(frame(Uchar, 16, 3, 0), 1);
    EXPECT_EQ(captured([&] { ring.put(item); }),
              "TBuffer: no slot texture for the stream's format err\n");
    psv plain = make_item(CT_DATA);
    ring.put(plain);
    EXPECT_EQ(ring.heldCount(), 1);
}

// A later header waits behind the items already held; new slot textures are
// made only for another size or format, and the old ones are freed once the
// consumer has taken that header.
TEST_F(RingBuffer, LaterHeaderIsQueuedAndReplacesTexturesOnlyWhenTheFrameChanges) {
    TBuffer ring(8, "", false);
    startStream(ring);
    const std::set<uint32_t> beforeStream = handlesInUse();
    CTextureArray* first = ring.textures;

    psv one = make_frame(frame(Ushort, 4, 3, 10), 1);
    psv two = make_frame(frame(Ushort, 4, 3, 20), 2);
    ring.put(one);
    ring.put(two);
    psv same = make_header(4, 3, "CPU::u_1x16");
    ring.put(same);
    EXPECT_EQ(ring.textures, first);
    psv larger = make_header(8, 2, "CPU::u_1x16");
    ring.put(larger);
    EXPECT_NE(ring.textures, first);
    psv three = make_frame(frame(Ushort, 8, 2, 30), 3);
    ring.put(three);
    EXPECT_EQ(ring.heldCount(), 5);

    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 1);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 10, 24));
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 2);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 20, 24));
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["dataX"].rInt(), 4);
    EXPECT_EQ(handlesInUse().size(), beforeStream.size() + 9 + 3);  // both arrays, three frames
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["dataX"].rInt(), 8);
    EXPECT_EQ(handlesInUse().size(), beforeStream.size() + 3);  // the old array is freed
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 3);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 30, 32));
}

TEST_F(RingBuffer, DestroyingTheRingFreesEveryTextureItMade) {
    const std::set<uint32_t> before = handlesInUse();
    {
        TBuffer ring(8, "", false);
        psv first = make_header(4, 3, "CPU::u_1x16");
        psv second = make_header(2, 2, "CPU::f_4x32");
        ring.put(first);
        ring.put(second);
        EXPECT_EQ(handlesInUse().size(), before.size() + 18);
    }
    EXPECT_EQ(handlesInUse(), before);
}
