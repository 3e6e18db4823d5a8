/*
 * Fills the keyword table once at construction and answers lookups from it, so the lexer can tell
 * keywords from other names.
 */
#include "LexContext.h"

#include "config_grammar.hpp"

LexContext::LexContext(std::unique_ptr<std::istream> input) : lex(std::move(input)) {
    keywords.init(Struct);
    // The braces pass a plain int, the type that rInt() reads back in keywordToken().
    keywords.declare("int", int{KW_INT}, true);
    keywords.declare("short", int{KW_SHORT}, true);
    keywords.declare("float", int{KW_FLOAT}, true);
    keywords.declare("half", int{KW_HALF}, true);
    keywords.declare("struct", int{KW_STRUCT}, true);
    keywords.declare("char", int{KW_CHAR}, true);
    keywords.declare("double", int{KW_DOUBLE}, true);
    keywords.declare("string", int{KW_STRING}, true);
    keywords.declare("unsigned", int{KW_UNSIGNED}, true);
}

int LexContext::keywordToken(const std::string& name) const {
    psv token;
    // Returning 0 for "not a keyword" relies on no keyword having the code 0.
    return keywords.find(name.c_str(), token) ? token.rInt() : 0;
}
