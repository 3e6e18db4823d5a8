#include "StepBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CPUBase.h"
#include "cChain.h"
#include "cNameSpace.h"
#include "support/event_items.h"

namespace {

// Keeps every item it receives.
class Collector : public cChain {
public:
    void put(psv& item) override { received.push_back(item); }
    std::vector<psv> received;
};

// Records which of the three calls the dispatch made, and the time it saw.
class RecordingStep : public CPUBase {
public:
    void init(psv& header) override {
        calls.push_back("init");
        timeSeen = time;
        forward(header);
    }
    void putData(psv& item) override {
        calls.push_back("putData");
        forward(item);
    }
    void flush(psv& item) override {
        calls.push_back("flush");
        forward(item);
    }
    std::vector<std::string> calls;
    int64_t timeSeen = -1;
};

// A RecordingStep that says it works on frames of u_1x16 and holds items
// back: passHeld is recorded too.
class FrameRecordingStep : public RecordingStep {
protected:
    FrameIntake frameIntake() const override { return {"frames", {fmt::u_1x16}}; }
    void passHeld() override { calls.push_back("passHeld"); }
};

std::string flush_line(StepBase& step) {
    psv end = make_item(CT_END);
    testing::internal::CaptureStdout();
    step.put(end);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(StepBase, DispatchesOnEventType) {
    struct Case {
        const char* name;
        int eventType;
        const char* call;
    };
    const Case cases[] = {
        {"header", CT_HEADER, "init"}, {"data", CT_DATA, "putData"},
        {"end", CT_END, "flush"},      {"header without format", CT_NOFORMAT, nullptr},
        {"zero", 0, nullptr},          {"unknown", 5000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStep step;
        Collector sink;
        step.setNext(&sink);
        psv item = make_item(c.eventType);
        step.put(item);
        if (c.call != nullptr) {
            EXPECT_EQ(step.calls, std::vector<std::string>{c.call});
        } else {
            EXPECT_TRUE(step.calls.empty());
        }
        ASSERT_EQ(sink.received.size(), 1u);
        EXPECT_TRUE(sink.received[0].sharesWith(item));
        EXPECT_EQ(sink.received[0]["eventType"].rInt(), c.eventType);
    }
}

TEST(StepBase, ItemWithoutEventTypeFailsTheLookup) {
    RecordingStep step;
    psv item;
    item.init(Struct);
    std::string text;
    try {
        step.put(item);
    } catch (const char* thrown) {
        text = thrown;
    }
    EXPECT_EQ(text, "[eventType] not found");
    EXPECT_TRUE(step.calls.empty());
}

TEST(StepBase, EveryStreamHeaderResetsTheTime) {
    RecordingStep step;
    for (int header = 0; header < 2; ++header) {
        SCOPED_TRACE(header);
        step.time = 12345;
        psv item = make_item(CT_HEADER);
        step.put(item);
        EXPECT_EQ(step.timeSeen, 0);
    }
}

TEST(StepBase, DefaultsDropHeaderAndDataButForwardTheEnd) {
    CPUBase step;
    Collector sink;
    step.setNext(&sink);
    psv header = make_item(CT_HEADER);
    psv data = make_item(CT_DATA);
    step.put(header);
    step.put(data);
    EXPECT_TRUE(sink.received.empty());
    flush_line(step);
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.received[0]["eventType"].rInt(), CT_END);
}

TEST(StepBase, FlushPrintsTheTimingLine) {
    struct Case {
        const char* name;
        const char* stepName;
        int64_t time;
        const char* line;
    };
    const Case cases[] = {
        {"named step", "ccorner5", 1234567, "  ccorner5 time =    1.23457 sec \n"},
        {"unnamed step shows its class", "", 0, "   CPUBase time =          0 sec \n"},
        {"long name is not cut", "averylongstepname", 2500000,
         "averylongstepname time =        2.5 sec \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPUBase step;
        step.name = c.stepName;
        step.time = c.time;
        EXPECT_EQ(flush_line(step), c.line);
    }
}

TEST(StepBase, ClassNamesOfTheBases) {
    cChain chain;
    StepBase step;
    CPUBase cpu;
    EXPECT_STREQ(chain.className(), "cChain");
    EXPECT_STREQ(step.className(), "StepBase");
    EXPECT_STREQ(cpu.className(), "CPUBase");
}

// The frame decides for a frame step: a header of a known format it does not
// take is refused before init, a data item without a frame ("handle" or
// "data") passes on unchanged after the held items, without putData. Any
// other step sees every item.
TEST(StepFrame, DecidesForAFrameStepBeforeItsOwnCalls) {
    struct Case {
        const char* name;
        bool frameStep;
        std::function<psv()> item;
        std::vector<std::string> calls;
        const char* refusal;  // null: passed on
    };
    const auto data_with = [](const char* member) {
        return [member] {
            psv item = make_item(CT_DATA);
            if (member != nullptr) item.declare(member, 7, true);
            return item;
        };
    };
    const auto header_of = [](const char* format) {
        return [format] { return make_header(4, 2, format); };
    };
    const Case cases[] = {
        {"item without a frame", true, data_with("nsdata"), {"passHeld"}, nullptr},
        {"frame as handle", true, data_with("handle"), {"putData"}, nullptr},
        {"frame inline as data", true, data_with("data"), {"putData"}, nullptr},
        {"item step, item without a frame", false, data_with("nsdata"), {"putData"}, nullptr},
        {"header of a format taken", true, header_of("CPU::u_1x16"), {"init"}, nullptr},
        {"header of another format",
         true,
         header_of("CPU::u_1x8"),
         {},
         "frames: [dataFormat] is CPU::u_1x8, the step takes u_1x16 only"},
        {"header without format", true, header_of(nullptr), {"init"}, nullptr},
        {"header of an unknown format", true, header_of("CPU::x_9x9"), {"init"}, nullptr},
        {"item step, header of another format", false, header_of("CPU::u_1x8"), {"init"}, nullptr},
        {"end", true, [] { return make_end(); }, {"flush"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RecordingStep> step = c.frameStep ? std::make_unique<FrameRecordingStep>()
                                                          : std::make_unique<RecordingStep>();
        Collector sink;
        step->setNext(&sink);
        psv item = c.item();
        std::string thrown;
        try {
            step->put(item);
        } catch (const char* text) {
            thrown = text;
        }
        EXPECT_EQ(step->calls, c.calls);
        if (c.refusal != nullptr) {
            EXPECT_EQ(thrown, c.refusal);
            EXPECT_TRUE(sink.received.empty());
        } else {
            EXPECT_EQ(thrown, "");
            ASSERT_EQ(sink.received.size(), 1u);
            EXPECT_TRUE(sink.received[0].sharesWith(item));
        }
    }
}
