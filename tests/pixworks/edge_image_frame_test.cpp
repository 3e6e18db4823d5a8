// The frame of the edge-image steps through the loaded library: the keys
// read default-first, "VideoFormat" as a presence flag, the 1004 mark, the
// two hand-over modes, and what set-up and the frame checks refuse. Keys are
// seen through what ccanny prints and through the frames passed on.
#include <algorithm>
#include <string>
#include <vector>

#include "pixworks/edge_image_items.h"

using namespace edge_image;

namespace {

// Feeds headers and frames to steps loaded by name and judges them by the items they pass on, the
// text they print and the messages they throw. The key tests go through observe(), which turns one
// header into an Observed by running probe frames through ccanny and ccanny2a; the others drive a
// StepUnderTest directly. A step keeps what its last header set up, so a header has to go in
// before the frames. The refusal table breaks that order, or the size and type a header fixed, on
// purpose.
constexpr int kWidth = 12, kHeight = 10;

// ccanny's three lines of its settings.
std::string settingLines(const char* order, const char* trh, const char* trl) {
    // Right-aligns the value in 15 columns, so "900" with " trh" gives 12 blanks, then "900 trh".
    // A value longer than 15 characters would wrap the unsigned padding count and make the string
    // constructor throw.
    auto line = [](const char* value, const char* tag) {
        std::string text(15 - std::string(value).size(), ' ');
        return text + value + tag + "\n";
    };
    return line(order, " order") + line(trh, " trh") + line(trl, " trl");
}

// An edge pixel in an output frame is exactly 0x80FF. The frames without edges in these tests are
// expected as 0x8000 throughout.
bool anyEdge(const Samples& samples) {
    return std::any_of(samples.begin(), samples.end(), [](uint16_t s) { return s == 0x80FF; });
}

// What one header sets, as the steps show it.
struct Observed {
    std::string printed;
    bool impulseEdges = false;  // a pixel of 1000 in zeros shows, lp0 0 and without VideoFormat
    bool videoFormat = false;   // a step in the high bytes alone shows none
    bool cleared = false;       // ccanny2a turns a constant 0x1234 frame into 0x8000
    std::vector<int> headerTypes;
};

// Runs two probe frames through one ccanny, then one through a ccanny2a of its own. Each step gets
// a deep copy of the header, so nothing a step does to its copy can reach the other step or the
// caller.
Observed observe(const psv& header) {
    Observed seen;
    {
        StepUnderTest canny(pixworks(), "ccanny");
        psv h = deepCopy(header);
        canny.put(h);
        // Collected before a frame goes in, so the list holds just what the header caused to be
        // passed on.
        for (const PassedItem& passed : canny.out.passed)
            seen.headerTypes.push_back(passed.eventType);
        // Only this first frame's text is kept. The pixel is 0x8000 + 1000 = 0x83E8, whose low
        // byte is 0xE8 = 232, so a step that looks at low bytes alone sees a much weaker impulse
        // than 1000.
        seen.printed =
            putFrame(canny, kWidth, kHeight, samplesOf(kWidth, kHeight, [](int x, int y) {
                         return uint16_t(x == 6 && y == 5 ? 0x8000 + 1000 : 0x8000);
                     }));
        // The low byte is 0xFF on both sides and the high byte goes from 0x10 to 0xF0 between
        // columns 5 and 6. The edge can therefore be found only by a step that uses the high
        // bytes.
        putFrame(canny, kWidth, kHeight, samplesOf(kWidth, kHeight, [](int x, int) {
                     return uint16_t(x < kWidth / 2 ? 0x10FF : 0xF0FF);
                 }));
        const auto data = canny.out.ofType(CT_DATA);
        EXPECT_EQ(data.size(), 2u);
        // EXPECT_EQ records the failure but goes on, so this return is what keeps data[0] and
        // data[1] from being read out of range.
        if (data.size() != 2) return seen;
        seen.impulseEdges = anyEdge(passedSamples(*data[0]));
        const Samples step = passedSamples(*data[1]);
        // Assumed until an edge pixel disproves it. The loops cover columns 4 to 7 and rows 3 to
        // 6, which include both sides of the step at columns 5 and 6 and leave out the frame's
        // borders.
        seen.videoFormat = true;
        for (int y = 3; y < kHeight - 3; ++y)
            for (int x = 4; x < kWidth - 4; ++x)
                if (step[y * kWidth + x] == 0x80FF) seen.videoFormat = false;
    }
    StepUnderTest chains(pixworks(), "ccanny2a");
    psv h = deepCopy(header);
    chains.put(h);
    // A constant frame has no edges of its own, so a result of 0x8000 everywhere shows the effect
    // of the "clear" key rather than of the picture.
    putFrame(chains, kWidth, kHeight, Samples(kWidth * kHeight, 0x1234));
    const auto data = chains.out.ofType(CT_DATA);
    EXPECT_EQ(data.size(), 1u);
    if (data.size() == 1)
        seen.cleared = passedSamples(*data[0]) == Samples(kWidth * kHeight, 0x8000);
    return seen;
}

}  // namespace

TEST(EdgeImageFrame, HeaderKeysAreReadDefaultFirst) {
    // Each case edits a fresh default header and lists the expected Observed values. "lines" is
    // only the start of the printed text, as ccanny prints the frame's size after its settings.
    struct Case {
        const char* name;
        std::function<void(psv&)> keys;
        std::string lines;
        bool impulseEdges, videoFormat, cleared;
        std::vector<int> headerTypes;  // the headers passed on
    };
    const std::string defaults = settingLines("3", "900", "400");
    const Case cases[] = {
        {"no OCV block", [](psv&) {}, defaults, true, false, false, {CT_HEADER}},
        {"every key",
         [](psv& h) {
             // With all keys set the impulse is expected to show although lp0 is 1, while the next
             // case, lp0 1 with the other defaults, expects none. The flag therefore depends on
             // order and thresholds as well as on lp0.
             setKey(h, "OCV", "lp0", 1);
             setKey(h, "OCV", "order", 5);
             setKey(h, "OCV", "clear", 1);
             setKey(h, "OCV", "trh", 950.5f);
             setKey(h, "OCV", "trl", 300.0f);
         },
         settingLines("5", "950.5", "300"),
         true,
         false,
         true,
         {CT_HEADER}},
        {"lp0 1",
         [](psv& h) { setKey(h, "OCV", "lp0", 1); },
         defaults,
         false,
         false,
         false,
         {CT_HEADER}},
        {"keys of other types",
         [](psv& h) {
             // Each key has the wrong type for its setting: floats for the int keys, a string for
             // "clear", ints for the float thresholds. None is converted, so trh 1000 still prints
             // as 900.
             setKey(h, "OCV", "lp0", 2.0f);
             setKey(h, "OCV", "order", 5.0f);
             setKey(h, "OCV", "clear", std::string("1"));
             setKey(h, "OCV", "trh", 1000);
             setKey(h, "OCV", "trl", 10);
         },
         defaults,
         true,
         false,
         false,
         {CT_HEADER}},
        {"OCV of another type",
         [](psv& h) { h.declare("OCV", 7, true); },
         defaults,
         true,
         false,
         false,
         {CT_HEADER}},
        {"keys in another block",
         [](psv& h) { setKey(h, "edge", "lp0", 1); },
         defaults,
         true,
         false,
         false,
         {CT_HEADER}},
        {"VideoFormat 0",
         [](psv& h) { h.declare("VideoFormat", 0, true); },
         defaults,
         false,
         true,
         false,
         {CT_HEADER}},
        {"VideoFormat YUYV16",
         [](psv& h) { h.declare("VideoFormat", std::string("YUYV16"), true); },
         defaults,
         false,
         true,
         false,
         {CT_HEADER}},
        {"no dataFormat",
         [](psv& h) { h.remove("dataFormat", true); },
         defaults,
         true,
         false,
         false,
         {CT_NOFORMAT}},
        {"unknown dataFormat",
         [](psv& h) { h["dataFormat"].rString() = "CPU::x_9x9"; },
         defaults,
         true,
         false,
         false,
         {CT_NOFORMAT}},
        {"dataFormat u_1x16n",
         [](psv& h) { h["dataFormat"].rString() = "CPU::u_1x16n"; },
         defaults,
         true,
         false,
         false,
         {CT_HEADER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv h = header(kWidth, kHeight);
        c.keys(h);
        const Observed seen = observe(h);
        EXPECT_EQ(seen.printed.substr(0, c.lines.size()), c.lines) << seen.printed;
        EXPECT_EQ(seen.impulseEdges, c.impulseEdges);
        EXPECT_EQ(seen.videoFormat, c.videoFormat);
        EXPECT_EQ(seen.cleared, c.cleared);
        EXPECT_EQ(seen.headerTypes, c.headerTypes);
    }
}

// The second header has no "OCV" block, so order 5 and trh 1000 from the first must not survive
// it. The whole printed text is compared here, which also pins the new size, 16 x 8.
TEST(EdgeImageFrame, SecondHeaderOfAnotherSizeRebuildsAndDroppedKeysReturnToDefaults) {
    StepUnderTest step(pixworks(), "ccanny");
    psv first = header(kWidth, kHeight);
    setKey(first, "OCV", "order", 5);
    setKey(first, "OCV", "trh", 1000.0f);
    step.put(first);
    const std::string lines = settingLines("5", "1000", "400");
    EXPECT_EQ(
        putFrame(step, kWidth, kHeight, Samples(kWidth * kHeight, 0x8000)).substr(0, lines.size()),
        lines);
    psv second = header(16, 8);
    step.put(second);
    const std::string printed = putFrame(step, 16, 8, Samples(16 * 8, 0x8000));
    EXPECT_EQ(printed, settingLines("3", "900", "400") +
                           "             16 a.getX()\n              8 a.getY()\n");
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1]->pixels.dx, 16);
    EXPECT_EQ(data[1]->pixels.dy, 8);
    EXPECT_EQ(passedSamples(*data[1]), Samples(16 * 8, 0x8000));
    // A frame of the first size no longer fits.
    const auto old = frameOf(kWidth, kHeight, Samples(kWidth * kHeight, 0x8000));
    // rfind with position 0 returns 0 only if the message starts with the step's name. The count
    // after it shows that the refused frame was not passed on.
    EXPECT_EQ(thrown_by([&] { step.putCopy(old->item()); }).rfind("ccanny: ", 0), 0u);
    EXPECT_EQ(step.out.count(CT_DATA), 2);
}

// Copy and exchange: the item passed on names the step's own handle, the same
// for every frame between headers; the handle the item came with takes the
// step's previous array, zeros after the header.
TEST(EdgeImageFrame, CopyAndExchangeHandsOutOneHandleAndGivesBackThePreviousArray) {
    for (const char* name : {"ccanny", "cedge", "cdeva", "csegment"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        psv h = header(kWidth, kHeight);
        setKey(h, "dev", "lp0", 1);
        step.put(h);
        // The frames have to outlive the loop, because the arrays their handles end up with are
        // examined after all three have gone through.
        std::vector<std::unique_ptr<TestFrame>> frames;
        std::vector<Samples> inputs;
        stdout_of([&] {
            for (int k = 0; k < 3; ++k) {
                // Seeds 7, 8 and 9 give three different pictures, so a result handed back under
                // the wrong frame's handle would be noticed.
                inputs.push_back(texture(kWidth, kHeight, 7 + k));
                frames.push_back(frameOf(kWidth, kHeight, inputs.back()));
                psv item = frames.back()->item();
                item.declare("tag", 40 + k, true);
                // The item itself goes in, not a copy, so the next two checks can show that the
                // step left the caller's handle and tag alone even though the passed item names
                // another handle.
                step.put(item);
                EXPECT_EQ(item["handle"].rInt(), int(frames.back()->handle()));
                EXPECT_EQ(item["tag"].rInt(), 40 + k);
            }
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(data[k]->handle, data[0]->handle);
            EXPECT_NE(data[k]->handle, frames[k]->handle());
            EXPECT_EQ(data[k]->item["tag"].rInt(), 40 + k);
            EXPECT_EQ(data[k]->item["eventType"].rInt(), CT_DATA);
            EXPECT_NE(passedSamples(*data[k]), inputs[k]);
        }
        // The first exchange puts frame 0's array under the step's handle and the array made at
        // the header under frame 0's. That array must already have the stream's type and size, not
        // just zeros.
        const cArray& zeros = frames[0]->pixels();
        EXPECT_EQ(zeros.type, Ushort);
        EXPECT_EQ(zeros.dx, kWidth);
        EXPECT_EQ(zeros.dy, kHeight);
        EXPECT_EQ(Samples(reinterpret_cast<const uint16_t*>(zeros.data),
                          reinterpret_cast<const uint16_t*>(zeros.data) + kWidth * kHeight),
                  Samples(kWidth * kHeight, 0));
        // Frame 1's handle holds frame 0's array, now with frame 0's result.
        const cArray& previous = frames[1]->pixels();
        EXPECT_EQ(Samples(reinterpret_cast<const uint16_t*>(previous.data),
                          reinterpret_cast<const uint16_t*>(previous.data) + kWidth * kHeight),
                  passedSamples(*data[0]));
    }
}

TEST(EdgeImageFrame, InPlaceStepsPassTheVeryItem) {
    for (const char* name : {"ccanny2a", "ccanny2b", "ccanny2c"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        psv h = header(kWidth, kHeight);
        step.put(h);
        const auto frame = frameOf(kWidth, kHeight, texture(kWidth, kHeight, 3));
        psv item = frame->item();
        const cNameSpace* passedOn = nullptr;
        // Set after the header has gone through, so it sees the frame's item only. If nothing is
        // passed on, the pointer stays null and the comparison below fails.
        step.out.onItem = [&](psv& passed) { passedOn = &passed.rNs(); };
        // putCopy would hand the step another namespace, so the address comparison needs put with
        // the test's own item.
        stdout_of([&] { step.put(item); });
        EXPECT_EQ(passedOn, &item.rNs());
        EXPECT_EQ(item["handle"].rInt(), int(frame->handle()));
        EXPECT_EQ(step.out.ofType(CT_DATA).at(0)->handle, frame->handle());
    }
}

// Set-up and frame checks: each refusal names the step, and nothing of the
// refused header or item is passed on.
TEST(EdgeImageFrame, RefusalsNameTheStep) {
    // A message ending in a blank is only the start of the expected text; one without it must
    // match in full. "passed" counts headers too: a good header followed by a refused frame gives
    // 1.
    struct Case {
        const char* name;
        const char* step;
        std::function<void(StepUnderTest&)> act;
        std::string message;
        int passed;  // items passed on in all
    };
    auto putHeader = [](int width, int height, const char* format = "CPU::u_1x16") {
        // Captures by value, since the returned function runs long after putHeader has returned. A
        // null format gives a header without "dataFormat".
        return [=](StepUnderTest& s) {
            psv h = header(width, height, format);
            s.put(h);
        };
    };
    auto putArray = [](eType element, int rowElements, int rows) {
        return [=](StepUnderTest& s) {
            TestFrame frame(element, rowElements, rows);
            s.putCopy(frame.item());
        };
    };
    // Runs a, drops a refusal thrown as const char*, then runs b, so the message the case sees is
    // b's. An exception of another type from a would still end the case.
    auto then = [](std::function<void(StepUnderTest&)> a, std::function<void(StepUnderTest&)> b) {
        return [=](StepUnderTest& s) {
            try {
                a(s);
            } catch (const char*) {
            }
            b(s);
        };
    };
    // The least size differs by step: ccanny, ccanny2c and cedge ask for at least 1, ccanny2a and
    // ccanny2b for at least 2. Hence a 1 x 1 header is refused by ccanny2a, and the 1 x 1 frame
    // after it finds no set-up.
    const Case cases[] = {
        {"dataX 0", "ccanny", putHeader(0, 5), "ccanny: [dataX] is 0, it must be at least 1", 0},
        {"dataY 0", "ccanny2c", putHeader(5, 0), "ccanny2c: [dataY] is 0, it must be at least 1",
         0},
        {"ccanny2a dataY 1", "ccanny2a", putHeader(8, 1),
         "ccanny2a: [dataY] is 1, it must be at least 2", 0},
        {"ccanny2a dataX 1", "ccanny2a", putHeader(1, 8),
         "ccanny2a: [dataX] is 1, it must be at least 2", 0},
        {"ccanny2b dataX 1", "ccanny2b", putHeader(1, 8),
         "ccanny2b: [dataX] is 1, it must be at least 2", 0},
        {"ccanny2b dataY 1", "ccanny2b", putHeader(9, 1),
         "ccanny2b: [dataY] is 1, it must be at least 2", 0},
        {"cedge dataX 0", "cedge", putHeader(0, 9), "cedge: [dataX] is 0, it must be at least 1",
         0},
        {"RGB stream to cdeva", "cdeva", putHeader(5, 5, "CPU::u_1x8"),
         "cdeva: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only", 0},
        {"frame before any header to csegment", "csegment", putArray(Ushort, 5, 5),
         "csegment: data item before any stream header set the step up", 0},
        {"frame too small for cedge", "cedge", then(putHeader(5, 5), putArray(Ushort, 5, 4)),
         "cedge: ", 1},
        {"frame of floats for ccanny2b", "ccanny2b", then(putHeader(5, 5), putArray(Float, 5, 5)),
         "ccanny2b: ", 1},
        {"no dataX", "ccanny",
         [](StepUnderTest& s) {
             // A missing key is reported by the key's name alone, without the step's name in
             // front.
             psv h = header(5, 5);
             h.remove("dataX", true);
             s.put(h);
         },
         "[dataX] not found", 0},
        {"RGB stream", "ccanny", putHeader(5, 5, "CPU::u_1x8"),
         "ccanny: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only", 0},
        {"float stream", "ccanny2c", putHeader(5, 5, "CPU::f_1x32"),
         "ccanny2c: [dataFormat] is CPU::f_1x32, the step takes u_1x16 or u_1x16n only", 0},
        {"stream of a format without CPU textures", "ccanny", putHeader(5, 5, "CPU::u_4x8"),
         "ccanny: [dataFormat] is CPU::u_4x8, the step takes u_1x16 or u_1x16n only", 0},
        {"frame before any header", "ccanny", putArray(Ushort, 5, 5),
         "ccanny: data item before any stream header set the step up", 0},
        {"frame after a refused header", "ccanny2a", then(putHeader(1, 1), putArray(Ushort, 1, 1)),
         "ccanny2a: data item before any stream header set the step up", 0},
        {"frame after a 1004 header", "ccanny2c",
         then(putHeader(5, 5, nullptr), putArray(Ushort, 5, 5)), "", 2},
        {"frame too small", "ccanny", then(putHeader(5, 5), putArray(Ushort, 5, 4)), "ccanny: ", 1},
        {"frame too large", "ccanny2a", then(putHeader(5, 5), putArray(Ushort, 6, 5)),
         "ccanny2a: ", 1},
        {"frame of floats", "ccanny2c", then(putHeader(5, 5), putArray(Float, 5, 5)),
         "ccanny2c: ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), c.step);
        std::string message;
        // thrown_by sits inside stdout_of, so the exception is caught before the capture ends and
        // the step's output stays out of the test log.
        stdout_of([&] { message = thrown_by([&] { c.act(step); }); });
        // The size test comes first because back() on an empty string is undefined. In the prefix
        // form the rest of the text is free except that it must contain "does not fit".
        if (c.message.size() > 0 && c.message.back() == ' ') {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_NE(message.find("does not fit"), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(int(step.out.passed.size()), c.passed);
    }
}

// className texts, and the end item: the timing line under the class name,
// then the end passed on.
TEST(EdgeImageFrame, ClassNamesAndTheEndOfTheStream) {
    const std::pair<const char*, const char*> steps[] = {
        {"ccanny", "CpuCanny"},     {"ccanny2a", "CpuCanny2a"}, {"ccanny2b", "CpuCanny2b"},
        {"ccanny2c", "CpuCanny2c"}, {"cedge", "CpuEdge"},       {"cdeva", "CpuDev1"},
        {"csegment", "CpuSegment"}};
    for (auto [name, className] : steps) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        EXPECT_STREQ(step.step->className(), className);
        psv h = header(kWidth, kHeight);
        step.put(h);
        putFrame(step, kWidth, kHeight, texture(kWidth, kHeight, 1));
        const std::string printed = stdout_of([&] { step.putCopy(make_end()); });
        // The class name is right-aligned in 10 columns: "CpuDev1" gets 3 blanks, "CpuSegment"
        // none. The time itself varies from run to run, so only the text before it is compared.
        const std::string expected =
            std::string(10 - std::string(className).size(), ' ') + className + " time = ";
        EXPECT_EQ(printed.rfind(expected, 0), 0u) << printed;
        // ASSERT rather than EXPECT, so back() below is never called on an empty list. That last
        // check shows nothing follows the end item.
        ASSERT_EQ(step.out.count(CT_END), 1);
        EXPECT_EQ(step.out.passed.back().eventType, CT_END);
    }
}
