#pragma once

// Prints a 5 x 5 neighbourhood mask (bits 24 .. 0, row by row) to standard
// output as one write: the value and " mask", "\nMask:\n", five rows of five
// digits 0 or 1, then the value rebuilt from those 25 bits and " nmask".
void printMask5x5(int mask);
