/*
 * Pass-through chain step that traces its construction, its destruction and each item to stdout.
 */
#include "test.h"

#include <iostream>

Test::Test() { std::cout << "Test\n" << std::flush; }

Test::~Test() { std::cout << "~Test\n" << std::flush; }

void Test::put(psv& item) {
    item.print("Test::");
    std::cout << "\n\n" << std::flush;
    if (next != nullptr) next->put(item);
}
