#pragma once

#include <string>

// The text an output stream gives a double in its default format: general
// notation, 6 significant digits, trailing zeros and a trailing decimal
// point dropped, exponent form ("1e+06", "1e-05") only when the decimal
// exponent is below -4 or at least 6. Non-finite values give "inf", "-inf"
// and "nan".

// Room that one number's text needs.
constexpr int kNumberTextRoom = 32;

// Writes the text at `at` (kNumberTextRoom bytes of room) and returns the end.
char* put_number(char* at, double value);

std::string number_text(double value);
