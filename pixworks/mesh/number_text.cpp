/*
 * Formats doubles with std::to_chars, which writes no terminator, so callers must use the returned
 * end.
 */
#include "number_text.h"

#include <charconv>

char* put_number(char* at, double value) {
    return std::to_chars(at, at + kNumberTextRoom, value, std::chars_format::general, 6).ptr;
}

std::string number_text(double value) {
    char text[kNumberTextRoom];
    return std::string(text, put_number(text, value));
}
