/*
 * Ties the lifetime of a GPU context to a step object and logs the context's address when it is
 * made and before it is destroyed.
 */
#include "init.h"

#include <iostream>

#include "ConsoleLine.h"
#include "GpuContext.h"

GPUInit::GPUInit() : context(createGPU()) {
    ConsoleLine(std::cerr) << "\n GPU=" << static_cast<void*>(context) << "\n"
                           << "\ntid =" << 0;
}

GPUInit::~GPUInit() {
    ConsoleLine(std::cerr) << "\nGPU=close " << static_cast<void*>(context) << "\n";
    destroyGPU(context);
}

void GPUInit::put(psv& item) {
    if (next != nullptr) next->put(item);
}

const char* GPUInit::className() { return "GPUInit"; }
