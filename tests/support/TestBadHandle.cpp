/*
 * Forwards header and data items, replacing each data item's handle with 2047 before the next step
 * sees it.
 */
#include "TestBadHandle.h"

#include "cNameSpace.h"

TestBadHandle::TestBadHandle() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    name = "tbadhandle";
}

void TestBadHandle::init(psv& header) { forward(header); }

void TestBadHandle::putData(psv& item) {
    item.remove("handle", false);
    item.declare("handle", 2047, true);
    forward(item);
}
