#pragma once

#include <initializer_list>
#include <string>

// Actions of the configuration grammar. Each works on the innermost open
// struct of the current TextParser and throws a text on failure: a member
// declared twice "[%s] already found", a value that breaks a rule
// "[name] <rule>".

// Declares a scalar member of element type T holding the converted value.
template <class T>
void declare_scalar(const std::string& name, double value);

// Declares a String member.
void declare_string(const std::string& name, const std::string& text);

// The value of a name in an expression: "PI", else the member found by
// findNameUp. "var not found " when there is none, "Invalid type" when it is
// not a Char, Short, Int, Half, Float or Double.
double value_of_name(const std::string& name);

// Declares the size members of the array `name` from its dimension list,
// written slowest first; openX leaves the fastest dimension to be counted
// from the values. Every written dimension must be at least 1.
void declare_dims(const std::string& name, std::initializer_list<double> written, bool openX);

// Appends one value of a typed-array initialiser.
void append_value(double value);

// Declares a struct member and opens it.
void open_struct(const std::string& name);
void close_struct();

// Declares a struct-array member and opens it; each element opens a new
// free-standing struct; collecting moves the finished elements into the
// array, closes it and erases the size members (warning on standard output
// when an explicit size differs from the element count).
void open_struct_array(const std::string& name);
void open_element();
void collect_elements();
