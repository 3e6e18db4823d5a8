/*
 * Forwards header and data items; flush does nothing, so the end item stops here.
 */
#include "TestDropEnd.h"

TestDropEnd::TestDropEnd() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    name = "tdropend";
}

void TestDropEnd::init(psv& header) { forward(header); }

void TestDropEnd::putData(psv& item) { forward(item); }

void TestDropEnd::flush(psv&) {}
