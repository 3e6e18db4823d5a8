/*
 * Prints a mask as a grid of digits and rebuilds it from them, so a bit set above 24 makes the two
 * printed values differ.
 */
#include "print_mask.h"

#include <iomanip>

#include "ConsoleLine.h"

void printMask5x5(int mask) {
    ConsoleLine line;
    line << std::setw(15) << mask << " mask\n"
         << "\nMask:\n";
    int rebuilt = 0;
    for (int bit = 24; bit >= 0; --bit) {
        const int set = (mask >> bit) & 1;
        rebuilt = rebuilt * 2 + set;
        line << set;
        if (bit % 5 == 0) line << "\n";
    }
    line << std::setw(15) << rebuilt << " nmask\n";
}
