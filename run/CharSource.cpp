#include "CharSource.h"

CharSource::CharSource(std::istream& input) : input(&input) {}

char CharSource::step() {
    if (!pushedBack) {
        if (!input->get(current)) {
            atEnd = true;
            throw kEndOfFile;
        }
        if (afterLineFeed) ++lineNumber;
        afterLineFeed = current == '\n';
    }
    pushedBack = false;
    return current;
}

void CharSource::pushBack() { pushedBack = true; }
