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

    // A handle number not in use, and not handed out again while a test runs:
    // the pool hands out the numbers it freed last first.
    uint32_t unusedHandle() const {
        const uint32_t last = HandlePool::kSlots - 1;
        EXPECT_EQ(handlesInUse().count(last), 0u);
        return last;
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

// A consumer that reads no image is told of data items once half the slots
// are held, of any other item at once; then not again until it went idle.
TEST_F(RingBuffer, ConsumerReadingNoImagesIsToldOfDataOnlyAtHalfTheSlots) {
    TBuffer ring(8, "", false);
    ring.consumerReadsImages = false;
    psv taken;
    const auto store = [&ring](int type) {
        psv item = make_item(type);
        EXPECT_TRUE(ring.putN(item));
        return ring.consumerToWake();
    };
    for (int held = 1; held < 4; ++held) EXPECT_FALSE(store(CT_DATA)) << held << " held";
    EXPECT_TRUE(store(CT_DATA)) << "4 of 8 slots held";
    EXPECT_FALSE(store(CT_DATA));
    while (ring.take(taken)) {
    }
    EXPECT_FALSE(store(CT_DATA));
    EXPECT_TRUE(store(CT_END)) << "an end is told at once";
    while (ring.take(taken)) {
    }
    EXPECT_TRUE(store(CT_HEADER)) << "so is a header";
    EXPECT_FALSE(store(CT_DATA));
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

// A header makes no texture; a slot gets one of the stream's format and size
// when the first frame is put into it.
// A header that a step marked 1004 already (for its format) starts the stream
// as well: its frames pass, also when no other header comes; one without a
// format after a stream keeps the stream's format for the frames after it.
TEST_F(RingBuffer, HeaderFormatChoosesTheSlotTexturesOfTheFramesAfterIt) {
    struct Case {
        const char* name;
        const char* before;  // the format of a header first, if any
        const char* format;
        int eventType;  // of the header put
        int storedEventType;
        eMode mode;
        eType element;
    };
    const Case cases[] = {
        {"no dataFormat", nullptr, nullptr, CT_HEADER, CT_NOFORMAT, fmt::f_1x32, Float},
        {"unknown dataFormat", nullptr, "CPU::rgb", CT_HEADER, CT_NOFORMAT, fmt::f_1x32, Float},
        {"u_1x16", nullptr, "CPU::u_1x16", CT_HEADER, CT_HEADER, fmt::u_1x16, Ushort},
        {"marked 1004 already, no dataFormat", nullptr, nullptr, CT_NOFORMAT, CT_NOFORMAT,
         fmt::f_1x32, Float},
        {"marked 1004 already, u_1x16", nullptr, "CPU::u_1x16", CT_NOFORMAT, CT_NOFORMAT,
         fmt::u_1x16, Ushort},
        {"marked 1004 already, no dataFormat, after f_1x16", "CPU::f_1x16", nullptr, CT_NOFORMAT,
         CT_NOFORMAT, fmt::f_1x16, Half},
        {"no dataFormat after f_1x16", "CPU::f_1x16", nullptr, CT_HEADER, CT_NOFORMAT, fmt::f_1x32,
         Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<uint32_t> before = handlesInUse();
        TBuffer ring(8, "", false);
        if (c.before != nullptr) {
            psv first = make_header(6, 5, c.before);
            ring.put(first);
            psv taken;
            ASSERT_TRUE(ring.take(taken));
        }
        psv header = make_header(6, 5, c.format);
        header["eventType"].rInt() = c.eventType;
        ring.put(header);
        EXPECT_EQ(ring.heldCount(), 1);
        EXPECT_EQ(handlesInUse(), before) << "no slot texture before a frame";
        EXPECT_EQ(ring.frame, FrameShape(6, 5, c.mode));
        psv taken;
        ASSERT_TRUE(ring.take(taken));
        EXPECT_EQ(taken["eventType"].rInt(), c.storedEventType);

        const int slot = ring.writeIndex;
        psv item = make_frame(frame(c.element, 6, 5, 0), 1);
        ring.put(item);
        const CTexture* texture = ring.slotTexture(slot);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mode, c.mode);
        EXPECT_EQ(texture->width, 6);
        EXPECT_EQ(texture->height, 5);
        EXPECT_EQ(ring.slotTexture((slot + 1) % 8), nullptr);
    }
}

// Frame sizes up to FrameShape's limit cost nothing while no frame comes;
// beyond it the header is refused, naming the key.
TEST_F(RingBuffer, HeaderOfLargeFramesMakesNothingAndBeyondTheLimitIsRefused) {
    struct Case {
        const char* name;
        int width;
        int height;
        const char* refusal;  // null: stored
    };
    const Case cases[] = {
        {"largest frames", 16384, 16384, nullptr},
        {"too wide", 16385, 2, "TBuffer: [dataX] is 16385, it must lie in 0 to 16384"},
        {"too high", 2, 1 << 30, "TBuffer: [dataY] is 1073741824, it must lie in 0 to 16384"},
        {"negative width", -1, 2, "TBuffer: [dataX] is -1, it must lie in 0 to 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<uint32_t> before = handlesInUse();
        TBuffer ring(8, "", false);
        psv header = make_header(c.width, c.height, "CPU::f_4x32");
        std::string refusal;
        try {
            ring.put(header);
        } catch (const char* text) {
            refusal = text;
        }
        EXPECT_EQ(refusal, c.refusal == nullptr ? "" : c.refusal);
        EXPECT_EQ(ring.heldCount(), c.refusal == nullptr ? 1 : 0);
        EXPECT_EQ(handlesInUse(), before);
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

    psv item = make_frame(producer, 1);
    ring.put(item);
    EXPECT_NE(getPhA(producer), image);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    const uint32_t slot = static_cast<uint32_t>(taken["handle"].rInt());
    EXPECT_NE(slot, producer);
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

// Exchange mode refuses a frame that does not fit the stream, and a slot
// texture whose entry a consumer replaced by an array of other frames; after
// each refusal both handles hold what they held before and the ring is
// unchanged, and the next fitting frame still passes.
TEST_F(RingBuffer, ExchangeRefusesMisfitsAndLeavesBothHandlesAsTheyWere) {
    TBuffer ring(8, "", false);
    startStream(ring);
    const char* misfit = "does not fit the stream's 4 x 3 u_1x16 frames of 4 x 3 x 1 Ushort err";
    const struct {
        const char* name;
        uint32_t handle;
    } misfits[] = {{"fewer rows", frame(Ushort, 4, 2, 0)},
                   {"longer rows", frame(Ushort, 8, 3, 0)},
                   {"another element type", frame(Short, 4, 3, 0)}};
    for (const auto& c : misfits) {
        SCOPED_TRACE(c.name);
        cArray* own = getPhA(c.handle);
        psv item = make_frame(c.handle, 1);
        std::string output = captured([&] { ring.put(item); });
        EXPECT_NE(output.find(misfit), std::string::npos) << output;
        EXPECT_EQ(ring.heldCount(), 0);
        EXPECT_EQ(getPhA(c.handle), own);
    }

    // A fitting frame passes; the consumer swaps another shape into the slot
    // texture it took, and releases it, so the producer's next store gets it.
    uint32_t producer = frame(Ushort, 4, 3, 5);
    psv first = make_frame(producer, 2);
    ring.put(first);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    const uint32_t slot = static_cast<uint32_t>(taken["handle"].rInt());
    const uint32_t wrong = frame(Ushort, 2, 2, 9);
    ex(slot, wrong);
    cArray* slotArray = getPhA(slot);
    ring.release();
    cArray* producerArray = getPhA(producer);
    psv second = make_frame(producer, 3);
    std::string output = captured([&] { ring.put(second); });
    EXPECT_NE(output.find("frame of handle " + std::to_string(slot)), std::string::npos) << output;
    EXPECT_EQ(ring.heldCount(), 0);
    EXPECT_EQ(getPhA(producer), producerArray) << "the producer's frame stays where it was";
    EXPECT_EQ(getPhA(slot), slotArray) << "the slot texture's entry stays where it was";

    // The consumer puts the texture's own array back: the frame passes.
    ex(slot, wrong);
    ring.put(second);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 3);
    EXPECT_EQ(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), producerArray);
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
        {"CPU::u_1x8", Uchar, 3}, {"CPU::u_1x16", Ushort, 1}, {"CPU::f_1x32", Float, 1},
        {"CPU::f_1x16", Half, 1}, {"CPU::f_4x32", Float, 4},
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
    auto unused = [this] { return unusedHandle(); };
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
        {"data item whose handle is not in use", true, false,
         [&] { return make_frame(unused(), 1); }, false},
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
    psv bad = make_frame(unusedHandle(), 1);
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

// An end item carries no frame of the stream: it is stored without its
// "handle", whatever that names, and nothing is said or exchanged.
TEST_F(RingBuffer, EndItemIsStoredWithoutItsHandleWhateverItNames) {
    const uint32_t freed = unusedHandle();
    struct Case {
        const char* name;
        uint32_t handle;
    };
    const Case cases[] = {
        {"a frame of the stream", frame(Ushort, 4, 3, 5)},
        {"a frame of another shape", frame(Ushort, 8, 4, 5)},
        {"a handle not in use", freed},
    };
    for (bool copyMode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (copyMode ? " copy" : " exchange"));
            TBuffer ring(8, "", copyMode);
            startStream(ring);
            const auto pixels = [&] { return c.handle == freed ? nullptr : getPhA(c.handle); };
            const cArray* image = pixels();
            psv end = make_item(CT_END);
            end.declare("handle", static_cast<int>(c.handle), true);
            EXPECT_EQ(captured([&] { ring.put(end); }), "");
            EXPECT_EQ(pixels(), image);
            EXPECT_TRUE(end.isFound("handle")) << "the item put keeps its handle";
            psv taken;
            ASSERT_TRUE(ring.take(taken));
            EXPECT_EQ(taken["eventType"].rInt(), CT_END);
            EXPECT_FALSE(taken.isFound("handle"));
        }
    }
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

// A later header waits behind the items already held, which keep their
// images; the frames after it get textures of the new shape, and each old
// texture is freed once the consumer is done with it.
TEST_F(RingBuffer, LaterHeaderIsQueuedAndFramesAfterItGetTexturesOfTheNewShape) {
    TBuffer ring(8, "", false);
    startStream(ring);
    const std::set<uint32_t> beforeStream = handlesInUse();

    psv one = make_frame(frame(Ushort, 4, 3, 10), 1);
    psv two = make_frame(frame(Ushort, 4, 3, 20), 2);
    ring.put(one);
    ring.put(two);
    psv same = make_header(4, 3, "CPU::u_1x16");
    ring.put(same);
    psv larger = make_header(8, 2, "CPU::u_1x16");
    ring.put(larger);
    psv three = make_frame(frame(Ushort, 8, 2, 30), 3);
    ring.put(three);
    EXPECT_EQ(ring.heldCount(), 5);
    EXPECT_EQ(handlesInUse().size(), beforeStream.size() + 3 + 3) << "three frames, three textures";

    psv taken;
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 1);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 10, 24));
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 2);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 20, 24));
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["dataX"].rInt(), 4);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["dataX"].rInt(), 8);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 3);
    const uint32_t textureOfThree = static_cast<uint32_t>(taken["handle"].rInt());
    EXPECT_TRUE(holdsPattern(getPhA(textureOfThree), 30, 32));

    // The consumer still holds three; the 4 x 3 textures are done with and
    // go, and with none spare the next frame gets a new 8 x 2 texture.
    psv four = make_frame(frame(Ushort, 8, 2, 40), 4);
    ring.put(four);
    EXPECT_EQ(ring.slotTexture(1), nullptr);
    EXPECT_EQ(ring.slotTexture(2), nullptr);
    for (const CTexture* texture : ring.textures()) {
        EXPECT_EQ(texture->width, 8);
        EXPECT_EQ(texture->height, 2);
    }
    EXPECT_EQ(static_cast<int>(handlesInUse().size() - beforeStream.size()),
              static_cast<int>(frames.size()) + 2)
        << "the textures of three and four";
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(taken["seq"].rInt(), 4);
    EXPECT_NE(static_cast<uint32_t>(taken["handle"].rInt()), textureOfThree);
    EXPECT_TRUE(holdsPattern(getPhA(static_cast<uint32_t>(taken["handle"].rInt())), 40, 32));

    // Now three is done with: its texture carries the next frame.
    psv five = make_frame(frame(Ushort, 8, 2, 50), 5);
    ring.put(five);
    ASSERT_TRUE(ring.take(taken));
    EXPECT_EQ(static_cast<uint32_t>(taken["handle"].rInt()), textureOfThree);
    EXPECT_TRUE(holdsPattern(getPhA(textureOfThree), 50, 32));
    EXPECT_EQ(ring.textures().size(), 2u);
}

// The texture the consumer finished with last carries the next frame, so in
// exchange mode the producer gets back the array the consumer touched last.
// A consumer that takes each item before the next is put circulates two
// textures, one that also releases each item one.
TEST_F(RingBuffer, TextureDoneWithLastIsTheNextOneWritten) {
    struct Case {
        const char* name;
        bool releases;
        size_t textures;
    };
    const Case cases[] = {{"released by the next take", false, 2}, {"released at once", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t producer = frame(Ushort, 4, 3, 0);
        const std::set<uint32_t> before = handlesInUse();
        {
            TBuffer ring(8, "", false);
            startStream(ring);
            const cArray* doneWith = nullptr;  // the array the consumer finished with last
            const cArray* current = nullptr;   // the array of the item it holds
            for (int seq = 0; seq < 20; ++seq) {
                psv item = make_frame(producer, seq);
                ring.put(item);
                if (c.releases && doneWith != nullptr) {
                    EXPECT_EQ(getPhA(producer), doneWith);
                }
                psv taken;
                ASSERT_TRUE(ring.take(taken));
                if (!c.releases) {
                    if (seq >= 2) {
                        EXPECT_EQ(getPhA(producer), doneWith);
                    }
                    doneWith = current;
                }
                current = getPhA(static_cast<uint32_t>(taken["handle"].rInt()));
                if (c.releases) {
                    ring.release();
                    doneWith = current;
                }
            }
            EXPECT_EQ(ring.textures().size(), c.textures);
        }
        EXPECT_EQ(handlesInUse(), before) << "the ring freed its textures";
    }
}

// A consumer that falls behind gets a texture for each frame held, never more
// than the ring's slots; a header of other frames frees the spare ones.
TEST_F(RingBuffer, TexturesFollowTheFramesHeldAndAHeaderOfOtherFramesFreesTheSpare) {
    TBuffer ring(8, "", false);
    startStream(ring);
    const uint32_t producer = frame(Ushort, 4, 3, 0);
    for (int lap = 0; lap < 3; ++lap) {
        for (int seq = 0; seq < 7; ++seq) {
            psv item = make_frame(producer, seq);
            ASSERT_TRUE(ring.putItem(item));
        }
        psv taken;
        while (ring.take(taken)) {
        }
        EXPECT_EQ(ring.textures().size(), 7u + (lap > 0 ? 1 : 0))
            << "seven held, and the one the consumer still holds from the lap before";
    }
    ring.release();
    const std::set<uint32_t> full = handlesInUse();
    psv other = make_header(2, 2, "CPU::u_1x16");
    ring.put(other);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    psv item = make_frame(frame(Ushort, 2, 2, 0), 1);
    ring.put(item);
    ASSERT_EQ(ring.textures().size(), 1u);
    EXPECT_EQ(ring.textures()[0]->width, 2);
    EXPECT_EQ(handlesInUse().size(), full.size() - 8 + 1 + 1) << "one 2 x 2 frame, one texture";
}

TEST_F(RingBuffer, DestroyingTheRingFreesEveryTextureItMade) {
    const std::set<uint32_t> before = handlesInUse();
    std::set<uint32_t> producerFrames;
    {
        TBuffer ring(8, "", false);
        psv first = make_header(4, 3, "CPU::u_1x16");
        ring.put(first);
        psv one = make_frame(frame(Ushort, 4, 3, 0), 1);
        ring.put(one);
        psv second = make_header(2, 2, "CPU::f_4x32");
        ring.put(second);
        psv two = make_frame(frame(Float, 8, 2, 0), 2);
        ring.put(two);
        producerFrames.insert(frames.begin(), frames.end());
        EXPECT_EQ(handlesInUse().size(), before.size() + producerFrames.size() + 2);
    }
    std::set<uint32_t> left = handlesInUse();
    for (uint32_t h : producerFrames) left.erase(h);
    EXPECT_EQ(left, before);
}

// A consumer that reads no image (the application without an -out file):
// every CPU image stays where the producer wrote it, so the producer's next
// frame goes into the same array; a GPU texture is exchanged as ever.
TEST_F(RingBuffer, ConsumerReadingNoImagesLeavesEachCpuImageWithTheProducer) {
    TBuffer ring(8, "", false);
    ring.consumerReadsImages = false;
    startStream(ring);
    uint32_t producer = frame(Ushort, 4, 3, 7);
    cArray* image = getPhA(producer);
    for (int seq = 1; seq <= 3; ++seq) {
        SCOPED_TRACE(seq);
        psv item = make_frame(producer, seq);
        ring.put(item);
        EXPECT_EQ(getPhA(producer), image);
        psv taken;
        ASSERT_TRUE(ring.take(taken));
        EXPECT_EQ(taken["seq"].rInt(), seq);
        EXPECT_EQ(static_cast<uint32_t>(taken["handle"].rInt()), producer);
    }
    EXPECT_TRUE(holdsPattern(image, 7, image->sizeOf()));
    for (const CTexture* texture : ring.textures()) {
        const cArray* unused = getPhA(texture->handle);
        for (int i = 0; i < unused->sizeOf(); ++i) ASSERT_EQ(unused->data[i], 0) << i;
    }

    uint32_t gpu = allocHandle();
    frames.push_back(gpu);
    setPhH(gpu, 5);
    psv item = make_frame(gpu, 4);
    ring.put(item);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    const uint32_t slot = static_cast<uint32_t>(taken["handle"].rInt());
    EXPECT_NE(slot, gpu);
    EXPECT_EQ(*getPhH(slot), 5u);
}

// Whether the consumer reads the images or not, a frame the ring cannot hand
// over is refused with the same text, and the ring holds nothing.
TEST_F(RingBuffer, ConsumerReadingNoImagesRefusesWhatAnExchangeRefuses) {
    const char* misfit = "does not fit the stream's 4 x 3 u_1x16 frames of 4 x 3 x 1 Ushort err";
    struct Case {
        const char* name;
        std::function<uint32_t()> handle;
        const char* text;
    };
    const Case cases[] = {
        {"fewer rows", [this] { return frame(Ushort, 4, 2, 0); }, misfit},
        {"longer rows", [this] { return frame(Ushort, 8, 3, 0); }, misfit},
        {"another element type", [this] { return frame(Short, 4, 3, 0); }, misfit},
        {"handle not in use", [this] { return unusedHandle(); }, "Handle::zero handle!!! err"},
    };
    for (bool reads : {true, false}) {
        TBuffer ring(8, "", false);
        ring.consumerReadsImages = reads;
        startStream(ring);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reads ? ", reads images" : ", reads none"));
            psv item = make_frame(c.handle(), 1);
            std::string output = captured([&] { ring.put(item); });
            EXPECT_NE(output.find(c.text), std::string::npos) << output;
            EXPECT_EQ(ring.heldCount(), 0);
        }
    }
    TBuffer ring(8, "", false);
    ring.consumerReadsImages = false;
    psv header = make_header(4, 3, "CPU::u_4x8");
    ring.put(header);
    psv taken;
    ASSERT_TRUE(ring.take(taken));
    psv item = make_frame(frame(Uchar, 16, 3, 0), 1);
    EXPECT_EQ(captured([&] { ring.put(item); }),
              "TBuffer: no slot texture for the stream's format err\n");
    EXPECT_EQ(ring.heldCount(), 0);
}
