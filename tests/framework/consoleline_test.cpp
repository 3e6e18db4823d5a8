/*
 * Lines are composed through a temporary ConsoleLine and compared with what reaches the target
 * stream. A table of small functions covers field widths and the two flushing manipulators, with a
 * string buffer that counts flushes. A last test checks that formatting used for a line does not
 * carry over to the target.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "ConsoleLine.h"

namespace {

// A target stream that counts how often it is flushed.
class CountingBuffer : public std::stringbuf {
public:
    int syncs = 0;

protected:
    // std::ostream::flush ends up here, so the count shows each flush that reaches the target.
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

}  // namespace

TEST(ConsoleLine, WritesTheComposedLineWhenTheTemporaryEnds) {
    struct Case {
        const char* name;
        // The temporary lives and dies inside this call, so the line has been written when it
        // returns.
        void (*compose)(std::ostream& target);
        const char* written;
        int flushes;
    };
    const Case cases[] = {
        {"right-aligned value and tag",
         [](std::ostream& target) { ConsoleLine(target) << std::setw(15) << 1002 << " CT_HEADER+1\n"; },
         "           1002 CT_HEADER+1\n", 0},
        {"value longer than the field is printed whole",
         [](std::ostream& target) { ConsoleLine(target) << std::setw(4) << "putNext(in)" << " e\n"; },
         "putNext(in) e\n", 0},
        {"timing line",
         [](std::ostream& target) {
             ConsoleLine(target) << std::setw(10) << "cbuff" << " time = " << std::setw(10) << 0.5f
                                 << " sec \n";
         },
         "     cbuff time =        0.5 sec \n", 0},
        {"std::flush flushes after the write",
         [](std::ostream& target) { ConsoleLine(target) << "Test\n" << std::flush; }, "Test\n", 1},
        {"std::endl ends the line and flushes",
         [](std::ostream& target) { ConsoleLine(target) << "~Test" << std::endl; }, "~Test\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBuffer buffer;
        std::ostream target(&buffer);
        c.compose(target);
        EXPECT_EQ(buffer.str(), c.written);
        EXPECT_EQ(buffer.syncs, c.flushes);
    }
}

TEST(ConsoleLine, LeavesTheFormatStateOfTheTargetAlone) {
    std::ostringstream target;
    ConsoleLine(target) << std::hex << std::setfill('0') << std::setw(4) << 255 << '\n';
    // Without a leak from the line above, 255 is printed in decimal and padded with a blank;
    // leaked settings would give 00ff again.
    target << std::setw(4) << 255;
    EXPECT_EQ(target.str(), "00ff\n 255");
}
