#pragma once

#include <cstdint>
#include <string>

// Largest number of elements an array in a configuration file may declare.
constexpr int64_t kMaxConfigArrayElements = int64_t{1} << 24;

// Finishes a typed-array declaration of element type T (char, unsigned char,
// short, unsigned short, int, unsigned int, half, float, double) on the
// current TextParser: reads the size members of the current struct (an open
// X is counted from the values), declares the member `name` holding the
// array, stores the collected values converted as scalars are (x fastest;
// elements without a value stay 0), empties the value list and erases the
// size members.
// Throws "[%s] already found" for a name already declared, and "[name] <rule>"
// when the values do not fit the dimensions (more values than elements, an
// open X whose rows the values do not fill exactly), when the array would hold
// more than kMaxConfigArrayElements elements, or for a value out of range.
template <class T>
void DeclareArray(const std::string& name);
