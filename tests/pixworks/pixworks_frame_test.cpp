// The CPU step frame as every step shows it: dispatch by "eventType", the
// header variants, the timing line, the frame checks before pixels are read.
#include <cmath>
#include <string>

#include "handles.h"
#include "pixworks_fixture.h"

namespace {

// A header with the keys that the steps under test need besides the size.
psv keyed_header(int width, int height, const char* format) {
    // One header serves every step under test, so loops over step names need no set-up of their
    // own. A null `format` goes on to make_header and stands for a header without "dataFormat".
    psv header = make_header(width, height, format);
    set_group_int(header, "dump", "row", 0);
    // The call before has made the group "dump", so this one only adds a member to it. The dump
    // goes to gtest's temporary directory, which keeps test runs from writing into the working
    // directory.
    set_group_string(header, "dump", "name", testing::TempDir() + "pixworks_frame_dump.raw");
    header.declare("numberOfViews", 1, true);
    set_group_int(header, "Buff", "Size", 1);
    set_group_int(header, "mfilt", "val", 1);
    return header;
}

}  // namespace

// The item is an empty struct, so the lookup of "eventType" is the first thing that can fail. The
// text is compared whole: it carries no step name in front, unlike the frame errors tested further
// down.
TEST(CpuStepFrame, ItemWithoutEventTypeThrowsItsName) {
    for (const char* name : {"d2h", "cf2u", "cdown1", "cbuff", "clast", "mfilt"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        psv item;
        item.init(Struct);
        EXPECT_EQ(thrown_by([&] { step.put(item); }), "[eventType] not found");
    }
}

// One step instance takes all three codes in turn, so the test also shows that an item passed
// through leaves the step ready for the next.
TEST(CpuStepFrame, OtherEventTypesPassUnchangedWithoutSettingTheStepUp) {
    for (const char* name : {"d2h", "h2d", "cstrip", "cf2u", "cu2f", "cdown1", "cdump", "cbuff", "mfilt", "clast", "cpu"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        // The braces turn CT_NOFORMAT into an int, so that all elements of the list have one type.
        for (int code : {int{CT_NOFORMAT}, 0, 1005}) {
            psv item = keyed_header(4, 2, "CPU::u_1x16");
            // Apart from its code the item is a complete header. A step that set itself up by
            // mistake would therefore find its keys and not be stopped by a missing one.
            item["eventType"].rInt() = code;
            std::string output = stdout_of([&] { step.put(item); });
            // Any output at all counts as a sign that the step set itself up.
            EXPECT_EQ(output, "") << "init ran for code " << code;
            // This has to be an ASSERT, because back() on an empty container is undefined.
            ASSERT_FALSE(step.out.passed.empty());
            EXPECT_EQ(step.out.passed.back().eventType, code);
            EXPECT_EQ(step.out.passed.back().item["dataFormat"].rString(), "CPU::u_1x16");
        }
        // Three codes went in, so three items must have come out: none swallowed, none passed on
        // twice.
        EXPECT_EQ(step.out.passed.size(), 3u);
    }
}

// The frame itself is a proper one with a live handle, so the missing stream header is the only
// reason to refuse it.
TEST(CpuStepFrame, FrameBeforeAnyHeaderIsRefusedNotRead) {
    TestFrame frame(fmt::u_1x16, 4, 2);
    for (const char* name : {"cf2u", "cu2f", "cdown1", "d2h", "mfilt"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        std::string text = thrown_by([&] { step.putCopy(frame.item()); });
        EXPECT_NE(text.find("before any stream header"), std::string::npos) << text;
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
    for (const char* name : {"cbuff", "cdump"}) {  // these report their own errors
        SCOPED_TRACE(name);
        StepUnderTest step(pixworks(), name);
        // stdout_of also turns a thrown text into a test failure, so this checks that the error is
        // printed and not thrown as well.
        std::string output = stdout_of([&] { step.putCopy(frame.item()); });
        EXPECT_NE(output.find("before any stream header set the step up err\n"), std::string::npos) << output;
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
}

// V1: a missing, unknown or CPU-less "dataFormat" marks the header 1004; it is
// passed on once, and the step still sets itself up.
TEST(CpuStepFrame, UnusableFormatMarksTheHeaderOnceAndFallsBack) {
    struct Case {
        const char* name;
        const char* format;
        bool known;  // a step that takes some formats only refuses a known other one
    };
    const Case formats[] = {{"missing", nullptr, false},
                            {"unknown", "CPU::x_9x9", false},
                            {"no CPU layout", "CPU::u_4x8", true}};
    for (const char* step : {"d2h", "cdown1", "cdump", "cbuff"}) {
        for (const Case& c : formats) {
            // cdown1 takes u_1x16 and u_1x16n only, so it throws on the known format u_4x8 instead
            // of marking the header. The next test covers such refusals.
            if (c.known && std::string(step) == "cdown1") continue;
            SCOPED_TRACE(std::string(step) + ", " + c.name);
            StepUnderTest under(pixworks(), step);
            psv header = keyed_header(4, 2, c.format);
            stdout_of([&] { under.put(header); });
            // The two counts belong together: one item passed in all, and that one is CT_NOFORMAT,
            // so no ordinary header goes out beside the marked one.
            EXPECT_EQ(under.out.passed.size(), 1u);
            EXPECT_EQ(under.out.count(CT_NOFORMAT), 1);
        }
    }
}

// A frame step that takes some formats only refuses a header naming another
// known one before it sets itself up, naming itself, the header's format and
// what it takes. A missing or unknown format is left to the step's variant; a
// step of any format takes every one.
TEST(CpuStepFrame, StepsTakingSomeFormatsRefuseAnotherKnownOneAtSetUp) {
    struct Case {
        const char* step;
        const char* format;
        const char* refusal;  // null: set up
    };
    // The crgb rows show the three outcomes: u_1x8 is known but not taken and is refused, u_1x16n
    // is taken, and x_9x9 is unknown and so left to the fallback. The refusal quotes the format
    // with its prefix, as the GPU row shows. A step that comes to take another format needs its
    // list changed in every refusal here.
    const Case cases[] = {
        {"crgb", "CPU::u_1x8",
         "crgb: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only"},
        {"crgb", "CPU::u_1x16n", nullptr},
        {"crgb", "CPU::x_9x9", nullptr},
        {"c3f", "CPU::f_1x32",
         "c3f: [dataFormat] is CPU::f_1x32, the step takes u_1x16 or u_1x16n only"},
        {"cyuv", "CPU::u_1x16", "cyuv: [dataFormat] is CPU::u_1x16, the step takes u_1x8 only"},
        {"c3t1", "CPU::f_1x16", "c3t1: [dataFormat] is CPU::f_1x16, the step takes u_1x8 only"},
        {"cdown1", "CPU::u_1x8",
         "cdown1: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only"},
        {"cdown1", "CPU::u_1x16n", nullptr},
        {"ccorner5", "CPU::f_1x32",
         "ccorner5: [dataFormat] is CPU::f_1x32, the step takes u_1x16, u_1x16n or f_1x16 only"},
        {"ccorner5", "CPU::f_1x16", nullptr},
        {"ccanny5", "CPU::u_1x8",
         "ccanny5: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only"},
        {"ccanny7", "GPU::u_4x8",
         "ccanny7: [dataFormat] is GPU::u_4x8, the step takes u_1x16 or u_1x16n only"},
        {"ccanny5old", "CPU::f_1x32",
         "ccanny5old: [dataFormat] is CPU::f_1x32, the step takes u_1x16 or u_1x16n only"},
        {"c2rege5", "CPU::u_1x8",
         "c2rege5: [dataFormat] is CPU::u_1x8, the step takes u_1x16 or u_1x16n only"},
        {"d2h", "CPU::u_1x8", nullptr},
        {"cbuff", "CPU::f_1x32", nullptr},
        {"cdump", "CPU::u_1x8", nullptr},
        {"c2ima", "CPU::f_1x16", nullptr},
        {"c2rege", "CPU::u_1x8", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " given " + c.format);
        StepUnderTest step(pixworks(), c.step);
        psv header = keyed_header(64, 48, c.format);
        header.declare("cpu_base", 0, true);
        if (c.refusal != nullptr) {
            // The thrown std::string is compared with the literal by content, so the whole message
            // must match, including the list of formats.
            EXPECT_EQ(thrown_by([&] { step.put(header); }), c.refusal);
            // A refused header is not passed on either, so the steps behind never learn of a
            // stream that this step will not process.
            EXPECT_EQ(step.out.passed.size(), 0u);
        } else {
            stdout_of([&] { step.put(header); });
            // The event type is left open on purpose: the x_9x9 row is accepted too, but its
            // format is not a usable one.
            EXPECT_FALSE(step.out.passed.empty());
        }
    }
}

// The marked header alone does not tell which format a step fell back to. Sending a frame does,
// because a frame of another element type would be refused. The fallback differs by step: f_1x32
// for cbuff, u_1x16 for cdown1.
TEST(CpuStepFrame, FallbackFormatIsTheOneTheStepThenTakes) {
    psv header = keyed_header(3, 2, nullptr);
    StepUnderTest buffer(pixworks(), "cbuff");
    stdout_of([&] { buffer.put(header); });
    TestFrame floats(fmt::f_1x32, 3, 2);
    stdout_of([&] { buffer.putCopy(floats.item()); });
    EXPECT_EQ(buffer.out.count(CT_DATA), 1) << "cbuff works on f_1x32 frames";

    StepUnderTest down(pixworks(), "cdown1");
    psv downHeader = keyed_header(4, 2, nullptr);
    down.put(downHeader);
    TestFrame shorts(fmt::u_1x16, 4, 2);
    down.putCopy(shorts.item());
    // Element 0 is read next, so the test must stop here if no frame came out.
    ASSERT_EQ(down.out.count(CT_DATA), 1) << "cdown1 averages u_1x16 frames";
    EXPECT_EQ(down.out.ofType(CT_DATA)[0]->pixels.type, Ushort);
}

TEST(CpuStepFrame, EachHeaderRestartsTheTimeAndRemakesTheTextures) {
    StepUnderTest step(pixworks(), "cu2f");
    psv first = make_header(4, 3, "CPU::u_1x16");
    step.put(first);
    // A value that no step has measured is planted here, so the zero found later can only come
    // from the second header.
    step_base(step).time = 123456;
    // Both sides change, from 4 x 3 to 2 x 5. Output textures kept from the first header would
    // show up as a wrong dx and dy below.
    psv second = make_header(2, 5, "CPU::u_1x16");
    step.put(second);
    EXPECT_EQ(step_base(step).time, 0);
    TestFrame frame(fmt::u_1x16, 2, 5);
    step.putCopy(frame.item());
    ASSERT_EQ(step.out.count(CT_DATA), 1);
    const cArray& pixels = step.out.ofType(CT_DATA)[0]->pixels;
    EXPECT_EQ(pixels.dx, 2);
    EXPECT_EQ(pixels.dy, 5);
}

TEST(CpuStepFrame, FlushLineNamesTheStepOrItsClassAndForwardsTheEnd) {
    struct Case {
        const char* step;
        const char* label;
    };
    const Case cases[] = {{"d2h", "CpuD2H"},          {"h2d", "CpuH2D"},          {"cstrip", "CpuStrip"},
                          {"cf2u", "CpuFloat2Short"}, {"cu2f", "CpuShort2Float"}, {"cdown1", "CpuDown1"},
                          {"cdump", "CPUDump"},        {"cbuff", "CPUDBuff"},      {"mfilt", "CPUBase"},
                          {"clast", "CpuLast"},        {"cpu", "CpuAff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        StepUnderTest step(pixworks(), c.step);
        // cf2u reads floats and would refuse a u_1x16 header, so it gets a format of its own.
        psv header =
            keyed_header(4, 2, std::string(c.step) == "cf2u" ? "CPU::f_1x32" : "CPU::u_1x16");
        stdout_of([&] { step.put(header); });
        // The time is kept in microseconds: 2500000 is printed as 2.5 sec.
        step_base(step).time = 2500000;
        std::string line = stdout_of([&] { step.putCopy(make_end()); });
        std::string label = c.label;
        // The label is right-aligned in ten columns: "CpuD2H" has 6 characters and gets 4 spaces.
        // "CpuFloat2Short" has 14 and gets none; without std::min the unsigned 10 - 14 would wrap
        // to a huge count. The number is right-aligned in ten columns as well.
        EXPECT_EQ(line, std::string(10 - std::min<size_t>(10, label.size()), ' ') + label + " time = " + "       2.5 sec \n");
        EXPECT_EQ(step.out.passed.back().eventType, CT_END);

        // A name that is set takes the place of the class label. The same step gets a second end
        // item here, so the line is printed for each end, not once per step.
        step_base(step).name = "mine";
        step_base(step).time = 0;
        EXPECT_EQ(stdout_of([&] { step.putCopy(make_end()); }), "      mine time =          0 sec \n");
    }
}

// Every step that reads or exchanges a frame checks it against the stream
// first; a bad frame is an error for that item, naming the step, and is
// neither read nor moved.
TEST(CpuStepFrame, FramesThatDoNotMatchTheStreamAreRefusedUntouched) {
    struct Frame {
        const char* name;
        eMode mode;  // 0: a handle without a CPU array
        int width;
        int height;
    };
    struct Step {
        const char* name;
        const char* format;
        eMode mode;
        bool reportsItself;  // prints the error instead of throwing it
    };
    const Step steps[] = {{"cf2u", "CPU::f_1x32", fmt::f_1x32, false},
                          {"cu2f", "CPU::u_1x16", fmt::u_1x16, false},
                          {"cdown1", "CPU::u_1x16", fmt::u_1x16, false},
                          {"cbuff", "CPU::u_1x16", fmt::u_1x16, true},
                          {"cdump", "CPU::u_1x16", fmt::u_1x16, true}};
    for (const Step& s : steps) {
        // The wrong element type depends on the stream: a float stream is sent u_1x16, the others
        // are sent f_1x32.
        eMode other = s.mode == fmt::f_1x32 ? fmt::u_1x16 : fmt::f_1x32;
        // Against the 6 x 4 stream each of the first three frames breaks one condition only, so a
        // check that is dropped fails its own case and is not hidden by another.
        const Frame frames[] = {{"other element type", other, 6, 4},
                                {"one row short", s.mode, 6, 3},
                                {"one column short", s.mode, 5, 4},
                                {"no CPU array", 0, 0, 0}};
        for (const Frame& f : frames) {
            SCOPED_TRACE(std::string(s.name) + ": " + f.name);
            StepUnderTest step(pixworks(), s.name);
            psv header = keyed_header(6, 4, s.format);
            stdout_of([&] { step.put(header); });

            uint32_t handle = 0;
            // The frame is declared outside the branch so that it lives until the end of the
            // iteration, after the last look at its handle.
            std::unique_ptr<TestFrame> frame;
            if (f.mode == 0) {
                handle = allocHandle();
            } else {
                frame = std::make_unique<TestFrame>(f.mode, f.width, f.height);
                handle = frame->handle();
            }
            // The pool entry's pointer is noted before the put. A step that exchanged the frame
            // would leave another array there, which comparing pixels might miss.
            cArray* before = getPhA(handle);
            psv item = make_data(handle);
            const std::string named =
                std::string(s.name) + ": frame of handle " + std::to_string(handle);
            if (s.reportsItself) {
                std::string output = stdout_of([&] { step.put(item); });
                EXPECT_NE(output.find(named), std::string::npos) << output;
                EXPECT_NE(output.find(" err\n"), std::string::npos) << output;
            } else {
                std::string text = thrown_by([&] { step.put(item); });
                // rfind with position 0 tries only the start of the text, so the message must
                // begin with the step and handle.
                EXPECT_EQ(text.rfind(named, 0), 0u) << text;
            }
            EXPECT_EQ(step.out.count(CT_DATA), 0);
            EXPECT_EQ(getPhA(handle), before) << "the frame was exchanged";
            // Only the handle allocated by hand is given back here, and only after the pool entry
            // has been compared.
            if (f.mode == 0) freeHandle(handle);
        }
    }
}

TEST(CpuStepFrame, HandleThePoolDoesNotKnowIsAnErrorForTheItem) {
    StepUnderTest step(pixworks(), "cu2f");
    psv header = make_header(2, 2, "CPU::u_1x16");
    // Without this header the step would refuse the items for the missing stream and never get to
    // the handle.
    step.put(header);
    struct Case {
        int handle;
        const char* text;
    };
    // Two errors are told apart: 0, -1 and 5000 are not valid handle numbers, while 2047 is valid
    // but has no entry. That last row holds only while the tests use few enough handles to leave
    // 2047 free.
    const Case cases[] = {{0, "cu2f: Handle::Invalid handle!!!"},
                          {-1, "cu2f: Handle::Invalid handle!!!"},
                          {5000, "cu2f: Handle::Invalid handle!!!"},
                          {2047, "cu2f: Handle::zero handle!!!"}};  // in range, not in use
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        psv item = make_data(0);
        // The number is written into the item as a plain int, so that -1 goes in as it stands.
        item["handle"].rInt() = c.handle;
        EXPECT_EQ(thrown_by([&] { step.put(item); }), c.text);
    }
}
