#include "CharSource.h"

#include "cLex.h"

CharSource::CharSource(std::istream& input) : input(&input) {}

char CharSource::step() {
    if (!pushedBack) {
        if (!input->get(current)) {
            atEnd = true;
            throw cLex::kEndOfFile;
        }
    }
    pushedBack = false;
    return current;
}

void CharSource::pushBack() { pushedBack = true; }
