#pragma once

#include <istream>
#include <memory>

#include "cLex.h"
#include "psv.h"

// The lexer of one configuration stream with its keyword table: a struct whose
// int members map each keyword ("int", "short", "float", "half", "struct",
// "char", "double", "string", "unsigned") to its token code.
class LexContext {
public:
    explicit LexContext(std::unique_ptr<std::istream> input);

    // The token code of a keyword, or 0 when name is not one (exact, case-sensitive).
    int keywordToken(const std::string& name) const;

    cLex& lexer() { return lex; }

private:
    psv keywords;
    cLex lex;
};
