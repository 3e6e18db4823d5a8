#pragma once

#include <string>

#include <Imath/half.h>

// Converts the double of a configuration expression to the element type T of
// the member `name` (char, unsigned char, short, unsigned short, int,
// unsigned int, half, float, double):
// - int, short, char, unsigned short, unsigned char: truncated toward zero to
//   a signed 32-bit integer, of which the low 8 or 16 bits are kept;
// - unsigned int: truncated toward zero to a signed 64-bit integer, low 32 bits
//   (so -1 gives 4294967295);
// - float: rounded to float, beyond its range the infinity of that sign;
//   half: the float rounded to half; double: unchanged.
// A value that is not a number, or lies outside the intermediate integer's
// range, throws "[name] <value> is out of range for <type>".
template <class T>
T stored_value(double value, const std::string& name);

template <> char stored_value<char>(double value, const std::string& name);
template <> unsigned char stored_value<unsigned char>(double value, const std::string& name);
template <> short stored_value<short>(double value, const std::string& name);
template <> unsigned short stored_value<unsigned short>(double value, const std::string& name);
template <> int stored_value<int>(double value, const std::string& name);
template <> unsigned int stored_value<unsigned int>(double value, const std::string& name);
template <> half stored_value<half>(double value, const std::string& name);
template <> float stored_value<float>(double value, const std::string& name);
template <> double stored_value<double>(double value, const std::string& name);

// Truncates toward zero to a signed 32-bit integer; throws as above with the
// type name "int" when the value has no such integer.
int truncated_int(double value, const std::string& name);
