#include "rTest.h"

#include <iostream>

rTest::rTest() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    std::cout << "Test\n";
}

rTest::~rTest() { std::cout << "~Test\n"; }

void rTest::put(psv& item) {
    item.print("Test::");
    std::cout << "\n\n";
    if (next != nullptr) next->put(item);
}
