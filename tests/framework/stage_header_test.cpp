#include "stage_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cNameSpace.h"
#include "psv.h"

namespace {

psv header_of(const std::vector<std::pair<const char*, psv>>& members) {
    psv header;
    header.init(Struct);
    header.declare("eventType", 1001, true);
    for (const auto& [name, value] : members)
        header.rNs().emplace(cNameType(name, value.type()), value);
    return header;
}

psv int_value(int value) {
    psv holder = header_of({});
    holder.declare("v", value, true);
    return holder["v"];
}

psv text_value(const std::string& value) {
    psv holder = header_of({});
    holder.declare("v", value, true);
    return holder["v"];
}

psv group(const char* key, int value) {
    psv holder = header_of({});
    holder.rNs().clear();
    holder.declare(key, value, true);
    return holder;
}

}  // namespace

// The stage's settings win every member but the frame description, which the
// stream header gives for the frames after it.
TEST(StageHeader, SettingsWinButTheStreamDescribesItsFrames) {
    struct Expected {
        const char* key;
        std::string value;  // "" : absent; an Int as its digits
    };
    struct Case {
        const char* name;
        psv settings;
        psv stream;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"a setting both hold",
         header_of({{"Size", int_value(1)}}),
         header_of({{"Size", int_value(2)}, {"other", int_value(3)}}),
         {{"Size", "1"}, {"other", "3"}}},
        {"the frame size and format of the stream",
         header_of({{"dataX", int_value(9)},
                    {"dataY", int_value(9)},
                    {"dataFormat", text_value("CPU::u_1x8")}}),
         header_of({{"dataX", int_value(4)},
                    {"dataY", int_value(2)},
                    {"dataFormat", text_value("CPU::f_1x32")}}),
         {{"dataX", "4"}, {"dataY", "2"}, {"dataFormat", "CPU::f_1x32"}}},
        {"a stream without a frame description keeps the settings'",
         header_of({{"dataX", int_value(9)}, {"dataFormat", text_value("CPU::u_1x16")}}),
         header_of({{"dataY", int_value(2)}}),
         {{"dataX", "9"}, {"dataY", "2"}, {"dataFormat", "CPU::u_1x16"}}},
        {"a new format without VideoFormat has none",
         header_of(
             {{"dataFormat", text_value("CPU::u_1x16")}, {"VideoFormat", text_value("YUYV16")}}),
         header_of({{"dataFormat", text_value("CPU::u_1x8")}}),
         {{"dataFormat", "CPU::u_1x8"}, {"VideoFormat", ""}}},
        {"VideoFormat of the stream",
         header_of({{"dataFormat", text_value("CPU::u_1x16")}}),
         header_of({{"VideoFormat", text_value("YUYV16")}}),
         {{"dataFormat", "CPU::u_1x16"}, {"VideoFormat", "YUYV16"}}},
        {"a frame key of another type",
         header_of({{"dataX", text_value("wide")}}),
         header_of({{"dataX", int_value(4)}}),
         {{"dataX", "4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv made = stage_header(c.settings, c.stream);
        EXPECT_EQ(made["eventType"].rInt(), 1001);
        for (const Expected& e : c.expected) {
            SCOPED_TRACE(e.key);
            psv member;
            if (e.value.empty()) {
                EXPECT_FALSE(made.find(e.key, member));
            } else if (!made.find(e.key, member)) {
                ADD_FAILURE() << "missing";
            } else if (member.type() == Int) {
                EXPECT_EQ(std::to_string(member.rInt()), e.value);
            } else {
                EXPECT_EQ(member.rString(), e.value);
            }
        }
    }
}

TEST(StageHeader, StructsMergeMemberByMemberAndNothingIsShared) {
    psv settings = header_of({{"Buff", group("Size", 1)}});
    psv stream = header_of({{"Buff", group("Rows", 4)}, {"dataX", int_value(8)}});
    psv made = stage_header(settings, stream);
    EXPECT_EQ(made["Buff"]["Size"].rInt(), 1);
    EXPECT_EQ(made["Buff"]["Rows"].rInt(), 4);
    made["Buff"]["Size"].rInt() = 7;
    made["dataX"].rInt() = 9;
    EXPECT_EQ(settings["Buff"]["Size"].rInt(), 1);
    EXPECT_FALSE(settings.isFound("dataX")) << "the settings are not changed";
    EXPECT_FALSE(settings["Buff"].isFound("Rows"));
    EXPECT_EQ(stream["dataX"].rInt(), 8) << "the stream header shares nothing with the result";
}
