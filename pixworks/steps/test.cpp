/*
 * Prints each item and hands it to the next step, if there is one.
 */
#include "test.h"

#include "ConsoleLine.h"

Test::Test() { ConsoleLine() << "Test\n" << std::flush; }

Test::~Test() { ConsoleLine() << "~Test\n" << std::flush; }

void Test::put(psv& item) {
    item.print("Test::");
    ConsoleLine() << "\n\n" << std::flush;
    if (next != nullptr) next->put(item);
}
