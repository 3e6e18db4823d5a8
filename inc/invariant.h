#pragma once

// Always-on check of an invariant of our own code (not of its input): a broken
// one throws a text naming the file, the line and the condition, which the
// caller reports like any other failure (release builds keep the check).
#define INVARIANT_STRINGIFY_LINE(line) #line
#define INVARIANT_LINE_TEXT(line) INVARIANT_STRINGIFY_LINE(line)
#define INVARIANT(condition)                                                                               \
    do {                                                                                                   \
        if (!(condition)) throw "broken invariant " __FILE__ ":" INVARIANT_LINE_TEXT(__LINE__) ": " #condition; \
    } while (false)
