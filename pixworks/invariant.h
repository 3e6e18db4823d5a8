#pragma once

// Always-on check of an invariant of this library's own code: a broken one
// throws a text naming the file and line, which ends the stage's run.
#define PIX_STRINGIFY_LINE(line) #line
#define PIX_LINE_TEXT(line) PIX_STRINGIFY_LINE(line)
#define PIX_INVARIANT(condition)                                                                     \
    do {                                                                                             \
        if (!(condition)) throw "broken invariant " __FILE__ ":" PIX_LINE_TEXT(__LINE__) ": " #condition; \
    } while (false)
