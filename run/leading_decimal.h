#pragma once

#include <string>

// Value of the longest leading part of text that forms a decimal number:
// digits, optionally "." and digits, optionally an exponent mark ("e" or "E"),
// an optional sign and digits. The rest of the text is ignored, so "0x10"
// reads as 0, "1e" as 1, "1.2.3" as 1.2 and "1e-5" as 0.00001. Text without a
// leading digit reads as 0. A magnitude beyond the double range gives the
// infinity, one below it 0.
double leading_decimal_value(const std::string& text);
