#pragma once

#include <string>

#include "psv.h"

// One element of a processing chain: a step, a ring buffer, a stage worker.
// A chain is a singly linked list; an element receives one item at a time
// through put and hands it, or its result, to `next`. Elements cross the
// boundary between the program and the step libraries as objects, so the
// order of the virtual operations and of the fields is fixed. An element does
// not own `next`. A chain runs on its stage's thread only, so no lock is taken.
class cChain {
public:
    cChain() = default;
    cChain(const cChain&) = delete;
    cChain& operator=(const cChain&) = delete;

    virtual ~cChain();
    // Receives one item, shared by reference. Does nothing here.
    virtual void put(psv& item);
    // Sets `next`; null ends the chain.
    virtual void setNext(cChain* nextElement);
    virtual const char* className();

    // Type strings "<core>::<format>", e.g. "CPU::u_1x16" or "ANY::ANY".
    std::string typeIn;
    std::string typeOut;
    cChain* next = nullptr;
};
