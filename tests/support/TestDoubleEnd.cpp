/*
 * Forwards header and data items once and the end item twice, the same object both times.
 */
#include "TestDoubleEnd.h"

TestDoubleEnd::TestDoubleEnd() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    name = "tdoubleend";
}

void TestDoubleEnd::init(psv& header) { forward(header); }

void TestDoubleEnd::putData(psv& item) { forward(item); }

void TestDoubleEnd::flush(psv& item) {
    forward(item);
    forward(item);
}
