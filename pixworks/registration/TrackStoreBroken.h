#pragma once

// Thrown when the point hash or the index tables beside it are found out of
// step: a broken invariant of the registration code, not a bad item. Callers
// that report and skip bad items let it through; `text` is a string literal.
struct TrackStoreBroken {
    const char* text;
};
