#pragma once

#include <istream>

// The byte the configuration lexer is looking at, read one at a time from a
// stream that the lexer owns. pushBack() makes the next step() return the same
// byte again instead of reading a new one.
class CharSource {
public:
    static constexpr const char* kEndOfFile = "End of file";

    explicit CharSource(std::istream& input);

    // Reads the next byte (or takes the pushed-back one) and returns it.
    // Throws "End of file" when a byte is needed and the stream is exhausted or
    // unreadable; every later call throws it again.
    char step();
    // As step(), but returns false instead of throwing when the stream is
    // exhausted or unreadable.
    bool next(char& c);

    void pushBack();

    // True once a read has found the stream exhausted or unreadable.
    bool exhausted() const { return atEnd; }

    // Line of the current byte, counting from 1 (a line feed belongs to the
    // line it ends).
    int line() const { return lineNumber; }

private:
    std::istream* input;
    char current = 0;
    bool pushedBack = false;
    bool atEnd = false;
    int lineNumber = 1;
    bool afterLineFeed = false;
};
