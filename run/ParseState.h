#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ScopeStack.h"

// What the grammar actions of one configuration block work on: the values of
// the typed-array initialiser being read, the flag that the block's closing
// brace was reduced, the open scopes, and the texts of the identifiers and
// strings handed to the grammar (kept here until the next block, so that no
// text is lost or leaked when a block ends early). Reset before every block.
struct ParseState {
    // Empties everything and puts a new empty struct in the block slot.
    void reset();

    // Keeps text until the next reset and returns a handle to it for the grammar.
    const std::string* keepText(std::string text);

    std::vector<double> values;
    int blockComplete = 0;
    int tokensRead = 0;
    ScopeStack scopes;
    std::deque<std::string> texts;
};
