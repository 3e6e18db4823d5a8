/*
 * Measures the decimal prefix by hand and passes only that part to strtod, which would otherwise
 * also accept forms such as hexadecimal.
 */
#include "leading_decimal.h"

#include <locale.h>
#include <stdlib.h>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_digits(const std::string& text, size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

// strtod in the "C" locale, whatever locale the process has set.
double c_locale_strtod(const std::string& text) {
    // Made on the first call and kept; under another locale strtod might expect a comma as the
    // decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) throw "cannot create the C locale";
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

double leading_decimal_value(const std::string& text) {
    size_t end = skip_digits(text, 0);
    if (end == 0) return 0.0;
    if (end + 1 < text.size() && text[end] == '.' && is_digit(text[end + 1])) {
        end = skip_digits(text, end + 1);
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        // The end moves only if the exponent has a digit: "12.5e+x" stays cut after "12.5".
        if (digits < text.size() && is_digit(text[digits])) end = skip_digits(text, digits);
    }
    return c_locale_strtod(text.substr(0, end));
}
