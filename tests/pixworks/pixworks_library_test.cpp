// Every step that steps.def lists, taken through a whole stream as `run` would
// drive it: create, header, one frame, two end items, delete.
#include <filesystem>
#include <fstream>
#include <vector>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include <unistd.h>

#include "BIOfs.h"
#include "handles.h"
#include "jpeg_file.h"
#include "pixworks_fixture.h"

namespace {

struct ListedStep {
    const char* name;
    const char* typeIn;
    const char* typeOut;
};

const ListedStep kListedSteps[] = {
#define STEP(stepName, StepClass, inType, outType) {#stepName, inType, outType},
#include "pixworks/steps.def"
#undef STEP
};

size_t free_handles() { return harness_pool()->freeList.size(); }

// What a listed step needs of the stream, by step name: the format of its
// frames (none: the format its typeIn names, else u_1x16), whether it takes
// the frame inline ("data") rather than as "handle", keys or files (in the
// scratch directory) beyond the common header, and whether it is a source.
// A step added to steps.def that needs more than the common stream adds its
// entry here.
struct StreamNeeds {
    eMode frame = fmt::none;
    bool inlineFrame = false;
    std::function<void(psv& header, const std::string& scratch)> keys;
    bool source = false;  // takes the stage's run item (only "eventType") instead of a frame
    bool camera = false;  // opens /dev/video0: without one its set-up fails
    int endData = 0;      // data items the step sends out of the end item
};

// A recorded item stream of one 5 x 3 u_1x16 frame: header, frame, end.
void write_item_file(const std::string& path) {
    BIOfs out(path.c_str(), true);
    psv header = make_header(5, 3, "CPU::u_1x16");
    header.write(&out);
    psv frame = make_data(0);
    frame.remove("handle", true);
    frame.declare("data", cArray(Ushort, 5, 3, 1), true);
    frame.write(&out);
    make_end().write(&out);
    out.close();
}

void write_ppm_file(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "P6\n5 3\n255\n" << std::string(5 * 3 * 3, '\x40');
}

void write_jpeg_file(const std::string& path) {
    std::vector<unsigned char> rgb(5 * 3 * 3, 0x40);
    write_JPEG_file(path.c_str(), 90, 5, 3, true, rgb.data());
}

// "load"."name" naming a file in the scratch directory that `write` makes.
StreamNeeds loads(const char* file, void (*write)(const std::string&)) {
    StreamNeeds needs;
    needs.source = true;
    needs.keys = [file, write](psv& header, const std::string& scratch) {
        write(scratch + file);
        set_group_string(header, "load", "name", scratch + file);
    };
    return needs;
}

StreamNeeds rgb_bytes() {
    StreamNeeds needs;
    needs.frame = fmt::u_1x8;
    return needs;
}

const std::map<std::string, StreamNeeds>& stream_needs() {
    static const std::map<std::string, StreamNeeds> needs = {
        {"d2h", {fmt::none, true, nullptr}},
        {"readd", loads("pixworks_library_items.rec", write_item_file)},
        {"read", loads("pixworks_library_items.rec", write_item_file)},
        {"reads", loads("pixworks_library_items.rec", write_item_file)},
        {"cjread", loads("pixworks_library0000.ppm", write_ppm_file)},
        {"cjreadf", loads("pixworks_library0000.jpg", write_jpeg_file)},
        {"cjwrite",
         {fmt::none, false,
          [](psv& header, const std::string& scratch) {
              set_group_string(header, "cjwrite", "name", scratch + "pixworks_library_out0000.ppm");
          }}},
        {"cneig",
         {fmt::none, false,
          [](psv& header, const std::string&) { set_group_int(header, "cneig", "hist", 3); }, false,
          false, 2}},
        {"cyuv", rgb_bytes()},
        {"ccorner5",
         {fmt::none, false,
          [](psv& header, const std::string&) { header.declare("cpu_base", 0, true); }}},
        {"c3t1", rgb_bytes()},
        {"ccap1",
         {fmt::none, false,
          [](psv& header, const std::string&) {
              set_group_int(header, "capture", "count_max", 1);
              set_group_string(header, "capture", "dev_name", "/dev/pixworks-no-such-device");
              set_group_int(header, "capture", "timeout", 1);
          },
          true, true}},
        {"c2rege5", {fmt::none, false, nullptr, false, false, 3}},
        {"cply",
         {fmt::none, false,
          [](psv& header, const std::string& scratch) {
              set_group_string(header, "export", "name", scratch + "pixworks_library_mesh.ply");
          }}},
        {"ccap", {fmt::none, false, nullptr, true}},
    };
    return needs;
}

// The needs of a listed step and the format of its frames.
StreamNeeds needs_of(const ListedStep& listed, eMode& format) {
    auto found = stream_needs().find(listed.name);
    StreamNeeds needs = found != stream_needs().end() ? found->second : StreamNeeds{};
    format = needs.frame != fmt::none                      ? needs.frame
             : getDataFormat(listed.typeIn) == fmt::f_1x32 ? fmt::f_1x32
                                                           : fmt::u_1x16;
    return needs;
}

const char* format_name(eMode format) {
    switch (format) {
        case fmt::f_1x32:
            return "CPU::f_1x32";
        case fmt::u_1x8:
            return "CPU::u_1x8";
        default:
            return "CPU::u_1x16";
    }
}

// The common header of the stream: a 5 x 3 frame and the keys of the steps
// that need some.
psv stream_header(eMode format, const std::string& scratch) {
    psv header = make_header(5, 3, format_name(format));
    set_group_int(header, "dump", "row", 2);
    set_group_string(header, "dump", "name", scratch + "pixworks_library_dump.raw");
    header.declare("numberOfViews", 1, true);
    set_group_int(header, "Buff", "Size", 2);
    set_group_int(header, "mfilt", "val", 1);
    set_group_int(header, "down1", "factor", 2);
    return header;
}

// Runs one phase of the stream; a thrown text becomes "<phase>: <text>".
void phase(const char* name, std::string& failure, const std::function<void()>& action) {
    if (!failure.empty()) return;
    try {
        action();
    } catch (const char* text) {
        failure = std::string(name) + ": " + text;
    } catch (const std::exception& error) {
        failure = std::string(name) + ": " + error.what();
    }
}

}  // namespace

TEST(PixworksLibrary, ExportsExactlyTheListedStepsWithTheirTypeStrings) {
    ASSERT_NE(pixworks().symbol("set_handles"), nullptr);
    for (const ListedStep& listed : kListedSteps) {
        SCOPED_TRACE(listed.name);
        EXPECT_EQ(pixworks().typeIn(listed.name), listed.typeIn);
        EXPECT_EQ(pixworks().typeOut(listed.name), listed.typeOut);
        std::unique_ptr<cChain> step = pixworks().create(listed.name);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->typeIn, listed.typeIn);
        EXPECT_EQ(step->typeOut, listed.typeOut);
        EXPECT_EQ(step->next, nullptr);
    }
    EXPECT_EQ(pixworks().symbol("create_nosuchstep"), nullptr);
}

TEST(PixworksLibrary, EveryStepTakesAWholeStreamAndGivesBackItsHandles) {
    const std::filesystem::path scratchDirectory = std::filesystem::path(testing::TempDir()) / "pixworks_library";
    std::filesystem::create_directories(scratchDirectory);
    const std::string scratch = scratchDirectory.string() + "/";
    for (const ListedStep& listed : kListedSteps) {
        SCOPED_TRACE(listed.name);
        size_t freeBefore = free_handles();
        eMode format = fmt::none;
        const StreamNeeds needs = needs_of(listed, format);
        std::string failure;
        int headers = 0, dataPassed = 0, dataAfterEnd = 0, dataAfterEnds = 0, ends = 0, lastType = 0;
        // Assertions wait until the output is no longer captured.
        std::string output = stdout_of([&] {
            TestFrame frame(format, 5, 3);
            std::unique_ptr<StepUnderTest> step;
            phase("create", failure, [&] { step = std::make_unique<StepUnderTest>(pixworks(), listed.name); });
            phase("header", failure, [&] {
                psv header = stream_header(format, scratch);
                if (needs.keys) needs.keys(header, scratch);
                step->put(header);
                headers = step->out.count(CT_HEADER) + step->out.count(CT_NOFORMAT);
            });
            phase("data item", failure, [&] {
                psv item = frame.item();
                if (needs.source) item.remove("handle", true);
                if (needs.inlineFrame) {
                    item.remove("handle", true);
                    item.declare("data", frame.pixels(), true);
                }
                step->put(item);
                dataPassed = step->out.count(CT_DATA);
            });
            phase("end items", failure, [&] {
                step->putCopy(make_end());
                dataAfterEnd = step->out.count(CT_DATA);
                step->putCopy(make_end());
                ends = step->out.count(CT_END);
                dataAfterEnds = step->out.count(CT_DATA);
                lastType = step->out.passed.back().eventType;
            });
            phase("delete", failure, [&] { step.reset(); });
        });
        if (needs.camera && access("/dev/video0", F_OK) != 0) {
            EXPECT_EQ(failure.rfind("header: ", 0), 0u) << "no camera, yet: " << failure << output;
            EXPECT_EQ(free_handles(), freeBefore) << "a failed set-up kept pool handles";
            continue;
        }
        if (!failure.empty()) {
            ADD_FAILURE() << failure << "\n" << output;
            continue;
        }
        EXPECT_EQ(headers, 1) << "the header is passed on once";
        EXPECT_LE(dataPassed, dataAfterEnd);
        EXPECT_LE(dataAfterEnd, 1 + needs.endData);
        EXPECT_EQ(ends, 2);
        EXPECT_EQ(dataAfterEnds, dataAfterEnd) << "a second end item passed data again";
        EXPECT_EQ(lastType, CT_END);
        if (std::string(listed.name) != "test") {
            size_t first = output.find(" time = ");
            ASSERT_NE(first, std::string::npos) << output;
            EXPECT_NE(output.find(" time = ", first + 1), std::string::npos) << "one timing line per end item";
        }
        EXPECT_EQ(free_handles(), freeBefore) << "the step kept pool handles after it was deleted";
    }
    std::filesystem::remove_all(scratchDirectory);
}

// An item without a frame (a point record drained at the end of a stream, a
// status item) passes every step but the sources and clast, which ends the
// flow of data items: once and unchanged, frame steps included. The sender,
// which tries for seconds to reach a viewer, is left to its own tests.
TEST(PixworksLibrary, EveryStepPassesAnItemWithoutAFrameOnUnchanged) {
    const std::filesystem::path scratchDirectory =
        std::filesystem::path(testing::TempDir()) / "pixworks_frameless";
    std::filesystem::create_directories(scratchDirectory);
    const std::string scratch = scratchDirectory.string() + "/";
    for (const ListedStep& listed : kListedSteps) {
        eMode format = fmt::none;
        const StreamNeeds needs = needs_of(listed, format);
        const std::string name = listed.name;
        if (needs.source || needs.camera || name == "clast" || name == "sender") continue;
        SCOPED_TRACE(listed.name);
        std::string failure;
        int passed = 0;
        std::string output = stdout_of([&] {
            StepUnderTest step(pixworks(), listed.name);
            phase("header", failure, [&] {
                psv header = stream_header(format, scratch);
                if (needs.keys) needs.keys(header, scratch);
                step.put(header);
            });
            phase("item without a frame", failure, [&] {
                psv item = make_item(CT_DATA);
                item.declare("status", std::string("drained"), true);
                step.put(item);
                step.putCopy(make_end());
            });
            for (const PassedItem* item : step.out.ofType(CT_DATA)) {
                if (!item->item.isFound("status")) continue;
                ++passed;
                EXPECT_EQ(item->item.rNs().size(), 2u) << "members were added or removed";
                EXPECT_EQ(item->item["status"].rString(), "drained");
            }
        });
        EXPECT_EQ(failure, "") << output;
        EXPECT_EQ(passed, 1) << output;
    }
    std::filesystem::remove_all(scratchDirectory);
}
