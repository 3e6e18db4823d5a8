/*
 * Clears the per-block parse state and stores the texts the grammar points to.
 */
#include "ParseState.h"

void ParseState::reset() {
    values.clear();
    blockComplete = 0;
    tokensRead = 0;
    scopes.reset();
    texts.clear();
}

const std::string* ParseState::keepText(std::string text) {
    // Appending to a deque leaves references to its elements valid, so handles given out earlier
    // still hold.
    texts.push_back(std::move(text));
    return &texts.back();
}
