// d2h, h2d and cstrip: a frame carried as "handle" or inline as "data".
#include <string>

#include "handles.h"
#include "pixworks_fixture.h"

namespace {

// A u_1x16 frame of odd width with distinct samples.
std::unique_ptr<TestFrame> numbered_frame(int width, int height, int base) {
    auto frame = std::make_unique<TestFrame>(fmt::u_1x16, width, height);
    // Samples differ as long as x * 31 stays below 1000. In a 7 x 3 frame with base 5 the last one
    // is 5 + 186 + 2000 = 2191. A shifted column or swapped row therefore changes the pixels, and
    // the bases used here stay far below the uint16_t limit.
    frame->fill<uint16_t>([base](int x, int y) { return static_cast<uint16_t>(base + x * 31 + y * 1000); });
    return frame;
}

bool same_pixels(const cArray& a, const cArray& b) {
    // Type and extents come first: && stops at the first difference, so std::equal reads b.data
    // only when both arrays have the same shape.
    return a.type == b.type && a.dx == b.dx && a.dy == b.dy && a.dz == b.dz &&
           std::equal(a.data, a.data + a.sizeOf(), b.data);
}

// make_data supplies the event type; its handle is taken off again, so the frame is carried by
// "data" alone.
psv inline_item(const cArray& pixels) {
    psv item = make_data(0);
    item.remove("handle", true);
    item.declare("data", pixels, true);
    return item;
}

}  // namespace

TEST(HandleSteps, H2dThenD2hGiveBackThePixelsUnderD2hsHandle) {
    StepUnderTest toHandle(pixworks(), "d2h");
    std::unique_ptr<cChain> toData = pixworks().create("h2d");
    // setNext gets a raw pointer, so toHandle must outlive its use by toData. It is declared first
    // and is therefore destroyed last.
    toData->setNext(toHandle.step.get());
    psv header = make_header(7, 3, "CPU::u_1x16");
    // The header passes through h2d to d2h, which needs the stream's size before it can take a
    // frame.
    toData->put(header);

    for (int base : {5, 900}) {
        SCOPED_TRACE(base);
        auto frame = numbered_frame(7, 3, base);
        psv item = frame->item();
        // "frame" is a member neither step works on; it has to come through both untouched.
        item.declare("frame", base, true);
        toData->put(item);
        EXPECT_FALSE(item.isFound("handle")) << "h2d passes the item itself on, without handle";
        const PassedItem& passed = *toHandle.out.ofType(CT_DATA).back();
        ASSERT_TRUE(passed.hasPixels);
        EXPECT_TRUE(same_pixels(passed.pixels, frame->pixels()));
        EXPECT_NE(passed.handle, frame->handle());
        EXPECT_FALSE(passed.item.isFound("data"));
        EXPECT_EQ(passed.item["frame"].rInt(), base);
    }
    // One texture means that the second frame replaces the first under the same handle. Whoever
    // needs a frame for longer must copy it before the next item.
    EXPECT_EQ(toHandle.out.ofType(CT_DATA)[0]->handle, toHandle.out.ofType(CT_DATA)[1]->handle)
        << "every item d2h passes names its one texture";
}

TEST(HandleSteps, H2dLeavesThePoolEntryAndRefusesADoubleFrame) {
    // No header is sent in this test: h2d needs none, as it goes by the item's handle alone.
    StepUnderTest step(pixworks(), "h2d");
    auto frame = numbered_frame(3, 2, 1);
    cArray* before = getPhA(frame->handle());
    psv item = frame->item();
    step.put(item);
    EXPECT_EQ(getPhA(frame->handle()), before);
    ASSERT_TRUE(step.out.passed.back().item.isFound("data"));
    EXPECT_TRUE(same_pixels(step.out.passed.back().item["data"].rCa(), *before));

    // An item that already has "data" is refused, not overwritten. d2h treats an old "handle" the
    // other way and replaces it.
    psv both = frame->item();
    both.declare("data", *before, true);
    EXPECT_EQ(thrown_by([&] { step.put(both); }), "[data] already found");

    // This handle is in use but has no pixels behind it, which is a different error from a handle
    // the pool does not know.
    uint32_t empty = allocHandle();
    psv noPixels = make_data(empty);
    EXPECT_NE(thrown_by([&] { step.put(noPixels); }).find("holds no CPU pixel array"), std::string::npos);
    freeHandle(empty);
}

TEST(HandleSteps, ItemsWithoutTheMembersPassH2dAndCstripUnchanged) {
    for (const char* name : {"h2d", "cstrip"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        psv item = make_data(0);
        item.remove("handle", true);
        item.declare("frame", 3, true);
        step.put(item);
        ASSERT_EQ(step.out.count(CT_DATA), 1);
        const psv& passed = step.out.passed.back().item;
        // The two members are the event type and "frame", so nothing was added or lost on the way.
        EXPECT_EQ(passed.rNs().size(), 2u);
        EXPECT_EQ(passed["frame"].rInt(), 3);
    }
}

TEST(HandleSteps, CstripRemovesHandleAndVisu) {
    StepUnderTest step(pixworks(), "cstrip");
    // The test allocates no frame for handle 12: cstrip takes the member off the item without
    // needing pixels behind it.
    psv item = make_data(12);
    item.declare("visu", 1, true);
    item.declare("frame", 4, true);
    step.put(item);
    const psv& passed = step.out.passed.back().item;
    EXPECT_FALSE(passed.isFound("handle"));
    EXPECT_FALSE(passed.isFound("visu"));
    EXPECT_EQ(passed["frame"].rInt(), 4);
}

TEST(HandleSteps, D2hReplacesAnOlderHandleAndTakesOnlyWholeFrames) {
    StepUnderTest step(pixworks(), "d2h");
    psv header = make_header(5, 2, "CPU::u_1x16");
    step.put(header);

    auto full = numbered_frame(5, 2, 7);
    psv item = inline_item(full->pixels());
    // The item arrives with an outdated handle, which must give way to the one of d2h's own
    // texture.
    item.declare("handle", 99, true);
    step.put(item);
    EXPECT_FALSE(item.isFound("data")) << "d2h removes data from the given item";
    const PassedItem& first = *step.out.ofType(CT_DATA).back();
    EXPECT_NE(first.handle, 99u);
    EXPECT_TRUE(same_pixels(first.pixels, full->pixels()));

    for (int rows : {4, 1}) {
        SCOPED_TRACE(rows);
        // rows 4 gives a 5 x 4 frame, too large in height only; rows 1 gives a 3 x 1 frame, too
        // small both ways.
        auto other = numbered_frame(rows == 4 ? 5 : 3, rows, 3000);
        std::string text = thrown_by([&] { step.putCopy(inline_item(other->pixels())); });
        EXPECT_NE(text.find("does not fit the stream's 5 x 2 u_1x16 frames"), std::string::npos) << text;
    }
    EXPECT_EQ(step.out.count(CT_DATA), 1) << "a frame of another size is refused, not cut or padded";
}

// d2h keeps its texture (and the frame in it) for a header of the same frames
// and makes a new one for every change of size or format, so each stream's
// frames are taken in the shape its header names.
TEST(HandleSteps, D2hRemakesItsTextureForEveryChangeOfTheFrameShape) {
    struct Header {
        const char* name;
        int width, height;
        const char* format;  // null: none, taken as f_1x32
        eMode frame;
        bool keeps;  // the texture of the header before stays
    };
    // The order matters, since `keeps` refers to the row before. The row without a format follows
    // the u_1x8 one, so its f_1x32 is again a change.
    const Header headers[] = {
        {"first", 4, 2, "CPU::u_1x16", fmt::u_1x16, false},
        {"the same frames again", 4, 2, "CPU::u_1x16", fmt::u_1x16, true},
        {"same size, float", 4, 2, "CPU::f_1x32", fmt::f_1x32, false},
        {"same size, RGB", 4, 2, "CPU::u_1x8", fmt::u_1x8, false},
        {"same size, no format", 4, 2, nullptr, fmt::f_1x32, false},
        {"other size", 2, 3, "CPU::u_1x16", fmt::u_1x16, false},
    };
    StepUnderTest step(pixworks(), "d2h");
    // This points into step.out.passed and is still read after the next header has been added
    // there, so that container must not move its elements when it grows.
    const PassedItem* last = nullptr;
    for (const Header& h : headers) {
        SCOPED_TRACE(h.name);
        step.putCopy(make_header(h.width, h.height, h.format));
        // A header without a format is passed on as CT_NOFORMAT, yet the frames after it are taken
        // all the same, as f_1x32.
        EXPECT_EQ(step.out.passed.back().eventType, h.format != nullptr ? CT_HEADER : CT_NOFORMAT);
        // The first row must not set `keeps`, because `last` is still null then.
        if (h.keeps) {
            // The handle of the previous frame is looked up after the new header and before any
            // new frame, the only moment at which a kept texture still shows the old pixels.
            const cArray* held = getPhA(last->handle);
            ASSERT_NE(held, nullptr);
            EXPECT_TRUE(same_pixels(*held, last->pixels))
                << "the texture still holds the frame before";
        }
        TestFrame frame(h.frame, h.width, h.height);
        // One byte pattern serves all the element types, since the test only asks that the pixels
        // come back equal.
        frame.fill<uint8_t>([](int x, int y) { return static_cast<uint8_t>(1 + x * 7 + y * 13); });
        step.putCopy(inline_item(frame.pixels()));
        ASSERT_EQ(step.out.passed.back().eventType, CT_DATA);
        last = &step.out.passed.back();
        EXPECT_TRUE(same_pixels(last->pixels, frame.pixels()));
    }
}

TEST(HandleSteps, D2hRefusesItemsWithoutAUsableDataArray) {
    StepUnderTest step(pixworks(), "d2h");
    psv header = make_header(2, 2, "CPU::u_1x16");
    step.put(header);
    // The item has a handle but no "data"; d2h does not fall back on the handle.
    EXPECT_EQ(thrown_by([&] { step.putCopy(make_data(3)); }), "d2h: [data] not found");

    psv notArray = make_data(0);
    // An int under "data" is found by name but is no array, so the error comes from reading its
    // type.
    notArray.declare("data", 5, true);
    EXPECT_EQ(thrown_by([&] { step.put(notArray); }), "d2h: varitype::getv() type error!");

    // The size is right here and only the element type is wrong, so matching extents are not
    // enough.
    TestFrame floats(fmt::f_1x32, 2, 2);
    std::string text = thrown_by([&] { step.putCopy(inline_item(floats.pixels())); });
    EXPECT_NE(text.find("2 x 2 x 1 Float does not fit"), std::string::npos) << text;
    EXPECT_EQ(step.out.count(CT_DATA), 0);
}
