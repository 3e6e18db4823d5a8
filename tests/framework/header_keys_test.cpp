// The shared readers of a step's keys: what a missing key, a key of another
// type and a group of another type give.
#include "header_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cNameSpace.h"
#include "framework/datamodel_test_support.h"

namespace {

// A header whose group "g" holds Int "i" = 7, Float "f" = 0.5, String "s" =
// "text", and whose Int "n" = 3 stands where a group could be.
psv header_with_keys() {
    psv group = struct_handle();
    group.declare("i", 7, true);
    group.declare("f", 0.5f, true);
    group.declare("s", std::string("text"), true);
    psv header = struct_handle();
    header.declare("g", group.rNs(), true);
    header.declare("n", 3, true);
    return header;
}

}  // namespace

TEST(HeaderKeys, OptionalKeysGiveTheirValueOrTheFallbackAndRefuseAnotherType) {
    const psv header = header_with_keys();
    std::string text = "kept";
    EXPECT_EQ(optional_int(header, "g", "i", 1, "step"), 7);
    EXPECT_EQ(optional_float(header, "g", "f", 1.0f, "step"), 0.5f);
    EXPECT_TRUE(optional_string(header, "g", "s", text, "step"));
    EXPECT_EQ(text, "text");

    struct Case {
        const char* name;
        std::function<void()> read;
        std::string message;  // "": the fallback, no refusal
    };
    std::string untouched = "kept";
    const Case cases[] = {
        {"missing group", [&] { EXPECT_EQ(optional_int(header, "none", "i", 1, "step"), 1); }, ""},
        {"missing key", [&] { EXPECT_EQ(optional_float(header, "g", "none", 2.5f, "step"), 2.5f); },
         ""},
        {"missing string",
         [&] { EXPECT_FALSE(optional_string(header, "g", "none", untouched, "step")); }, ""},
        {"float for an int", [&] { optional_int(header, "g", "f", 1, "step"); },
         "step: [g.f] is of type float, it must be of type int"},
        {"int for a float", [&] { optional_float(header, "g", "i", 1.0f, "step"); },
         "step: [g.i] is of type int, it must be of type float"},
        {"int for a string", [&] { optional_string(header, "g", "i", untouched, "step"); },
         "step: [g.i] is of type int, it must be of type string"},
        {"group of another type", [&] { optional_int(header, "n", "i", 1, "step"); },
         "step: [n] is of type int, it must be of type struct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown(c.read), c.message);
        EXPECT_EQ(untouched, "kept");
    }
}

TEST(HeaderKeys, RequiredKeysAndGroupsNameTheTypeFound) {
    const psv header = header_with_keys();
    const psv& group = setup_group(header, "g", "step");
    EXPECT_EQ(setup_int(group, "i", "step"), 7);
    EXPECT_EQ(setup_string(group, "s", "step"), "text");
    EXPECT_EQ(thrown([&] { setup_int(group, "none", "step"); }), "[none] not found");
    EXPECT_EQ(thrown([&] { setup_int(group, "s", "step"); }),
              "step: [s] is of type string, it must be of type int");
    EXPECT_EQ(thrown([&] { setup_string(group, "f", "step"); }),
              "step: [f] is of type float, it must be of type string");
    EXPECT_EQ(thrown([&] { setup_group(header, "none", "step"); }), "[none] not found");
    EXPECT_EQ(thrown([&] { setup_group(header, "n", "step"); }),
              "step: [n] is of type int, it must be of type struct");
}

// The item files' names: whatever cannot be read as a string is no name.
TEST(HeaderKeys, LenientStringTakesAnythingUnreadableAsAbsent) {
    const psv header = header_with_keys();
    std::string value = "kept";
    EXPECT_TRUE(lenient_string(header, "g", "s", value));
    EXPECT_EQ(value, "text");
    value = "kept";
    for (const auto& [group, key] :
         {std::pair{"g", "i"}, {"g", "none"}, {"n", "s"}, {"none", "s"}}) {
        SCOPED_TRACE(std::string(group) + "." + key);
        EXPECT_FALSE(lenient_string(header, group, key, value));
        EXPECT_EQ(value, "kept");
    }
}

TEST(HeaderKeys, BoundsNameTheKeyTheValueAndTheReason) {
    EXPECT_EQ(thrown([] { require_within("step", "g.i", 5, 1, 5); }), "");
    EXPECT_EQ(thrown([] { require_within("step", "g.i", 6, 1, 5); }),
              "step: [g.i] is 6, it must lie in 1 to 5");
    EXPECT_EQ(thrown([] { require_within("step", "g.i", 0, 1, 5, "why"); }),
              "step: [g.i] is 0, it must lie in 1 to 5: why");
    EXPECT_EQ(thrown([] { require_at_least("step", "g.i", -1, 0); }),
              "step: [g.i] is -1, it must be at least 0");
}
