/*
 * Hands each header and item straight to forward; name and core types are fixed at construction.
 */
#include "TestPass.h"

TestPass::TestPass(const char* stepName, const char* inType, const char* outType) {
    name = stepName;
    typeIn = inType;
    typeOut = outType;
}

void TestPass::init(psv& header) { forward(header); }

void TestPass::putData(psv& item) { forward(item); }

const char* TestPass::className() { return name.c_str(); }
