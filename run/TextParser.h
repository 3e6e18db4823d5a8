#pragma once

#include <istream>
#include <memory>
#include <string>

#include "LexContext.h"
#include "ParseState.h"
#include "psv.h"

// Reader of a configuration file: hands it out one top-level block at a time,
// each as a struct. It owns the lexer (which only moves forward in the file),
// the keyword table and the state of the block being parsed.
//
// The grammar reaches the parser through the process-wide `This`. parse()
// makes its parser the current one and holds a process-wide lock while it
// runs, so parsers may live side by side and be used from several threads,
// one block at a time in the whole process.
class TextParser {
public:
    // How the last parse() call ended.
    enum class Outcome {
        Complete,    // the block was read up to its closing brace
        EndOfInput,  // the input ended (or could not be opened) before a block began
        SyntaxError, // a token that the grammar does not allow cut the block short
        Failed,      // a failure (end of input inside a block, a too long item,
                     // a member declared twice, a bad value) cut the block short
    };

    // Opens the file for reading in binary mode; a file that cannot be opened
    // is reported by the first parse() as "End of file".
    explicit TextParser(const std::string& fileName);
    // Reads the configuration from an open stream; a null stream reads as empty.
    explicit TextParser(std::unique_ptr<std::istream> input);
    ~TextParser();

    TextParser(const TextParser&) = delete;
    TextParser& operator=(const TextParser&) = delete;

    // Reads the next block into `block`, which is replaced by the new struct
    // (never merged) and holds every member declared before the block ended.
    // Returns true only when the block was complete (Outcome::Complete).
    // Messages: a syntax error prints " parser mess = syntax error" (or
    // "memory exhausted" when the grammar's stack is full) on standard output;
    // a failure prints " parser mess g=<text>\n" on standard error. After a
    // syntax error the next call starts at the token after the offending one.
    bool parse(psv& block);

    Outcome lastOutcome() const { return outcome; }

    // Line of the file (from 1) that holds the last byte read: after a block
    // cut short, the line of the failure.
    int line() const { return context->lexer().line(); }

    // Access for the grammar, its token step and its actions.
    ParseState& state() { return parseState; }
    LexContext& lexContext() { return *context; }

private:
    ParseState parseState;
    std::unique_ptr<LexContext> context;
    Outcome outcome = Outcome::EndOfInput;
};

// The parser whose parse() call is running (else the last one made or used;
// null when that one is gone).
extern TextParser* This;

// Resets the parse state of the current parser for a new block.
void initParse();
