/*
 * Adds or subtracts a count on a name's digits in one right-to-left pass, as in written
 * arithmetic.
 */
#include "step_file_number.h"

#include <cctype>

bool stepFileNumber(std::string& name, long long steps) {
    if (steps == 0) throw "stepFileNumber: a step count of 0 counts nothing";
    bool up = steps > 0;
    // Unsigned negation also covers the lowest long long, whose magnitude does not fit in a long
    // long.
    unsigned long long remaining =
        up ? static_cast<unsigned long long>(steps) : 0ull - static_cast<unsigned long long>(steps);
    int carry = 0;
    for (size_t i = name.size(); i-- > 0 && (remaining != 0 || carry != 0);) {
        char& c = name[i];
        if (!std::isdigit(static_cast<unsigned char>(c))) continue;
        // At most 9 + 1, so one correction by 10 is enough: 9 + 10 = 19 becomes 9, carry 1.
        int change = static_cast<int>(remaining % 10) + carry;
        remaining /= 10;
        int digit = c - '0';
        digit = up ? digit + change : digit - change;
        carry = 0;
        if (digit > 9) {
            digit -= 10;
            carry = 1;
        } else if (digit < 0) {
            digit += 10;
            carry = 1;
        }
        c = static_cast<char>('0' + digit);
    }
    // Without a digit nothing was counted and `remaining` is still the count.
    return remaining != 0 || carry != 0;
}
