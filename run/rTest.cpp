/*
 * Prints each item before passing it on, so the listing shows it as it arrived; without a next
 * step it ends here.
 */
#include "rTest.h"

#include <iostream>

#include "ConsoleLine.h"

rTest::rTest() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    ConsoleLine() << "Test\n";
}

rTest::~rTest() { ConsoleLine() << "~Test\n"; }

void rTest::put(psv& item) {
    item.print("Test::");
    ConsoleLine() << "\n\n";
    if (next != nullptr) next->put(item);
}
