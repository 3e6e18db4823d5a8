/*
 * Keeps the open scopes in a fixed number of slots, with `top` moving up on push and down on pop.
 * Vacated slots are overwritten with an empty psv, so the stack keeps no handle to a closed scope.
 */
#include "ScopeStack.h"

#include <algorithm>

#include "invariant.h"


ScopeStack::ScopeStack() : slots(kSlots) { reset(); }

void ScopeStack::reset() {
    for (psv& slot : slots) slot = psv();
    slots[0].init(Struct);
    top = 0;
}

const psv& ScopeStack::block() const { return slots[0]; }

psv& ScopeStack::current() { return slots[top]; }

static_assert(ScopeStack::kSlots == 2000, "the message below names the limit");

void ScopeStack::push(const psv& scope) {
    // Slot 0 belongs to the block, so pushing at top = 1998 fills the last slot and pushing at top
    // = 1999 throws.
    if (top + 1 >= kSlots) {
        throw "scope stack full: a block holds at most 1999 open structs, struct arrays and "
              "struct-array elements";
    }
    slots[++top] = scope;
}

void ScopeStack::pop() {
    INVARIANT(top > 0);
    slots[top--] = psv();
}

bool ScopeStack::findNameUp(const std::string& name, psv& found) const {
    for (int slot = top; slot >= 0; --slot) {
        if (slots[slot].type() == Struct && slots[slot].find(name.c_str(), found)) return true;
    }
    return false;
}

std::vector<psv> ScopeStack::popElements() {
    std::vector<psv> elements;
    while (top > 0 && slots[top].type() == Struct) {
        elements.push_back(slots[top]);
        slots[top--] = psv();
    }
    // Fails when the loop ran down to the block without meeting a struct array.
    INVARIANT(slots[top].type() == StructArray);
    // Elements opened as A, B, C come off as C, B, A.
    std::reverse(elements.begin(), elements.end());
    return elements;
}
