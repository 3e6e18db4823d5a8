#pragma once

#include <memory>
#include <string>

#include "TextParser.h"
#include "psv.h"

// Compact text of a value for comparing parsed blocks with expectations:
// a struct is "{name=value name=value}" in key order, a scalar "Type value"
// (numbers with %.17g), a string "String 'text'", an array
// "Type[dz,dy,dx](v,v,...)", a struct array "[{...},{...}]".
std::string render(const psv& value);

// A parser over an in-memory configuration text.
std::unique_ptr<TextParser> parser_over(const std::string& text);

// One parse() call with what it printed.
struct BlockRead {
    bool result;
    TextParser::Outcome outcome;
    std::string block;   // render() of the block
    std::string out;     // standard output during the call
    std::string err;     // standard error during the call
};

BlockRead read_block(TextParser& parser);

// The first block of text.
BlockRead read_first_block(const std::string& text);
