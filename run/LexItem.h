#pragma once

#include <string>

// One item cut from the configuration text by cLex::getNextItem. `kind` is one
// of the codes below, or the code of a single punctuation character.
struct LexItem {
    static constexpr int kIdentifier = 'I';
    static constexpr int kNumber = 'N';
    static constexpr int kString = 'S';
    static constexpr int kSlash = '/';

    std::string text;  // a string's bytes between the quotes, escapes kept as written
    int kind = 0;
};
