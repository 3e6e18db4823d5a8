#pragma once

#include <istream>
#include <memory>

#include "CharSource.h"
#include "LexItem.h"

// Lexer of the configuration language: cuts the bytes of one stream into
// identifiers, numbers, double-quoted strings and single punctuation
// characters, skipping blanks, semicolons and other bytes and "//" comments.
//
// States between two bytes: 0 between items, 1 in a string, 2 in an
// identifier, 3 in a number, 4 after a backslash in a string, 5 after a "/",
// 6 in a comment. Every item handed out leaves the lexer in state 0 with an
// empty buffer; a throw in the middle of an item leaves the state as it was.
// The lexer owns its stream and only moves forward in it. One thread at a time.
class cLex {
public:
    static constexpr int kBufferSize = 16384;
    static constexpr int kMaxItemLength = kBufferSize - 2;
    static constexpr const char* kEndOfFile = CharSource::kEndOfFile;
    static constexpr const char* kOverflow = "parser overflow!!!";

    // `input` may be a failed stream (a file that could not be opened): the
    // first item then throws "End of file". A null stream throws.
    explicit cLex(std::unique_ptr<std::istream> input);

    // Returns the next item. Throws "End of file" when a byte is needed and
    // the stream is exhausted, also in the middle of an item, and
    // "parser overflow!!!" when an item grows past kMaxItemLength bytes.
    LexItem getNextItem();

    // Between items, reads past the blanks, other skipped bytes and comments
    // that getNextItem would skip, exactly as it would, and returns false when
    // the stream ends there (between items, without a throw); true when an
    // item or a "/" may follow, or an item is in progress.
    bool skipToItem();

    // Appends one byte to the item being read; throws "parser overflow!!!"
    // when the item would grow past kMaxItemLength bytes.
    void add(char c);

    // True when no item is in progress: between items or inside a comment.
    bool betweenItems() const;

    // True once the stream has been found exhausted.
    bool exhausted() const { return source.exhausted(); }

    // Line of the last byte read, counting from 1.
    int line() const { return source.line(); }

private:
    LexItem handOut(int kind);

    std::unique_ptr<std::istream> input;
    CharSource source;
    char buffer[kBufferSize];
    int length = 0;
    int state = 0;
};
