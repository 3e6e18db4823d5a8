// Every step that steps.def lists, taken through a whole stream as `run` would
// drive it: create, header, one frame, two end items, delete.
#include <cstdio>
#include <string>

#include "handles.h"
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

// A header that carries the keys of every listed step.
psv stream_header(eMode format, const std::string& dumpPath) {
    psv header = make_header(5, 3, format == fmt::u_1x16 ? "CPU::u_1x16" : "CPU::f_1x32");
    set_group_int(header, "dump", "row", 2);
    set_group_string(header, "dump", "name", dumpPath);
    header.declare("numberOfViews", 1, true);
    set_group_int(header, "Buff", "Size", 2);
    set_group_int(header, "mfilt", "val", 1);
    set_group_int(header, "down1", "factor", 2);
    return header;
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
    std::string dumpPath = testing::TempDir() + "pixworks_library_dump.raw";
    for (const ListedStep& listed : kListedSteps) {
        SCOPED_TRACE(listed.name);
        size_t freeBefore = free_handles();
        eMode format = getDataFormat(listed.typeIn) == fmt::f_1x32 ? fmt::f_1x32 : fmt::u_1x16;
        int headers = 0, dataPassed = 0, dataAfterEnd = 0, dataAfterEnds = 0, ends = 0, lastType = 0;
        std::string output = stdout_of([&] {
            TestFrame frame(format, 5, 3);
            StepUnderTest step(pixworks(), listed.name);
            psv header = stream_header(format, dumpPath);
            step.put(header);
            headers = step.out.count(CT_HEADER);

            psv item = frame.item();
            if (std::string(listed.name) == "d2h") {  // takes the frame inline
                item.remove("handle", true);
                item.declare("data", frame.pixels(), true);
            }
            step.put(item);
            dataPassed = step.out.count(CT_DATA);

            step.putCopy(make_end());
            dataAfterEnd = step.out.count(CT_DATA);
            step.putCopy(make_end());
            ends = step.out.count(CT_END);
            dataAfterEnds = step.out.count(CT_DATA);
            lastType = step.out.passed.back().eventType;
        });
        EXPECT_EQ(headers, 1);
        EXPECT_LE(dataPassed, dataAfterEnd);
        EXPECT_LE(dataAfterEnd, 1);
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
    std::remove(dumpPath.c_str());
}
