/*
 * Hands out a stream's characters one at a time, with room for one pushed-back character, and
 * counts lines.
 */
#include "CharSource.h"

CharSource::CharSource(std::istream& input) : input(&input) {}

char CharSource::step() {
    char c;
    if (!next(c)) throw kEndOfFile;
    return c;
}

bool CharSource::next(char& c) {
    if (!pushedBack) {
        if (!input->get(current)) {
            atEnd = true;
            return false;
        }
        // A line feed still belongs to the line it ends; the count rises with the character after
        // it. Pushed-back characters skip this block and are not counted twice.
        if (afterLineFeed) ++lineNumber;
        afterLineFeed = current == '\n';
    }
    pushedBack = false;
    c = current;
    return true;
}

void CharSource::pushBack() { pushedBack = true; }
