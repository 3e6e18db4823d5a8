/*
 * Forwards header and data items, but throws before forwarding when the frame is 1.
 */
#include "TestFailOne.h"

TestFailOne::TestFailOne() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    name = "tfailone";
}

void TestFailOne::init(psv& header) { forward(header); }

void TestFailOne::putData(psv& item) {
    if (item["frame"].rInt() == 1) throw "tfailone: failing on frame 1";
    forward(item);
}
