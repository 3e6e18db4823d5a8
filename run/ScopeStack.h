#pragma once

#include <string>
#include <vector>

#include "psv.h"

// The open scopes of the configuration block being read. Slot 0 holds the
// block; every open struct, open struct array and element of an open struct
// array takes the next slot, and the finished elements of an open struct
// array stay on the stack until the array is collected. `top` indexes the
// innermost slot. A slot shares its struct or struct array with the member it
// stands for, so the block holds every declaration from the moment it is made.
class ScopeStack {
public:
    static constexpr int kSlots = 2000;

    ScopeStack();

    // Puts a new empty struct in slot 0, releases the other slots and sets top to 0.
    void reset();

    // Slot 0, the block being read.
    const psv& block() const;

    // The innermost open slot.
    psv& current();

    // Opens `scope` (a struct or struct array handle) above the innermost slot.
    // Throws "scope stack full: ..." when all kSlots slots are taken.
    void push(const psv& scope);

    // Closes the innermost slot; the block itself cannot be closed.
    void pop();

    // The member called name in the innermost struct slot that has one,
    // searching from top down and skipping struct-array slots. found is made to
    // share it; false (found untouched) when no slot has the name.
    bool findNameUp(const std::string& name, psv& found) const;

    // Closes the struct slots above the innermost struct-array slot and returns
    // their handles in the order they were opened; that array slot is then the
    // innermost one.
    std::vector<psv> popElements();

private:
    std::vector<psv> slots;
    int top = 0;
};
