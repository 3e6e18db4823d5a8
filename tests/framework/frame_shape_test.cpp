#include <gtest/gtest.h>

#include <string>

#include "FrameShape.h"
#include "cNameSpace.h"
#include "framework/datamodel_test_support.h"
#include "psv.h"
#include "support/event_items.h"

// Frames of up to 16384 pixels along each side; beyond, a header and a shape
// made of sizes are refused naming the key, before anything is allocated.
TEST(FrameShapeLimit, SidesBeyondTheLimitAreRefusedNamingTheKey) {
    struct Case {
        const char* name;
        int width;
        int height;
        const char* refusal;  // "" : accepted
    };
    const Case cases[] = {
        {"empty", 0, 0, ""},
        {"the largest", 16384, 16384, ""},
        {"too wide", 16385, 1, "[dataX] is 16385, it must lie in 0 to 16384"},
        {"too high", 1, 20000, "[dataY] is 20000, it must lie in 0 to 16384"},
        {"negative", -3, 1, "[dataX] is -3, it must lie in 0 to 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string step = *c.refusal == '\0' ? "" : std::string("cstep: ") + c.refusal;
        const std::string sizes = *c.refusal == '\0' ? "" : std::string("frame size: ") + c.refusal;
        EXPECT_EQ(thrown([&] {
                      FrameShape::fromHeader(make_header(c.width, c.height, "CPU::u_1x16"),
                                             "cstep");
                  }),
                  step);
        EXPECT_EQ(thrown([&] { FrameShape(c.width, c.height, fmt::u_1x16); }), sizes);
    }
}

TEST(FrameShapeLimit, AnnouncedShapeNeedsIntSizes) {
    FrameShape shape;
    EXPECT_TRUE(FrameShape::announcedBy(make_header(8, 6, "CPU::u_1x16"), shape));
    EXPECT_EQ(shape, FrameShape(8, 6, fmt::u_1x16));
    psv textWidth;
    textWidth.init(Struct);
    textWidth.declare("dataX", std::string("8"), true);
    textWidth.declare("dataY", 6, true);
    EXPECT_FALSE(FrameShape::announcedBy(textWidth, shape));
    psv none;
    none.init(Struct);
    EXPECT_FALSE(FrameShape::announcedBy(none, shape));
    EXPECT_EQ(shape, FrameShape(8, 6, fmt::u_1x16)) << "left as it was";
}
