#pragma once

#include <string>

// Counts the decimal number inside a file name `steps` times by one (steps > 0
// up, steps < 0 down; 0 is refused with a text). All digits of the name, read
// right to left through the characters between them (directory part and
// extension included), form one counter: "img0099.jpg" + 1 is "img0100.jpg",
// "run2/img.jpg" + 1 is "run3/img.jpg", "a1b9" + 1 is "a2b0".
// Returns true when the counter ran out of digits at any of the steps
// (upwards past all nines, downwards below all zeros; the digits then hold the
// value wrapped around, "img9.jpg" + 1 is "img0.jpg") and when the name holds
// no digit, which leaves it as it is. Takes time linear in the length of the
// name whatever `steps` is.
bool stepFileNumber(std::string& name, long long steps);
