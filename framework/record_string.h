#pragma once

#include <cstdint>
#include <string>

class BIO;

// The string field of the record format: a 4-byte length field holding n plus
// kStringBias, then the n characters and a zero byte, the byte at position i
// stored as its value minus (kStringOffset + i) modulo 256. n is the number of
// characters before the first zero byte and at most kMaxStringLength.
constexpr int32_t kStringBias = 0x2E10;
constexpr uint8_t kStringOffset = 0x5B;

// Characters before the first zero byte.
int string_length(const std::string& text);

// Writes the field; the length field byte-reversed when foreign. A string longer
// than kMaxStringLength throws "string too long" before anything is written.
void write_string_field(BIO* bio, const std::string& text, bool foreign);

// Reads one field into text; the length field is reversed first when foreign.
// A length outside the limit throws "Read Error" before the characters are read;
// characters that do not end in their only zero byte throw "Read Error".
// Returns the number of bytes the field took.
int read_string_field(BIO* bio, std::string& text, bool foreign);

// The field in this machine's byte order.
void writestr(BIO* bio, const std::string& text);
int readstr(BIO* bio, std::string& text);
// The field with its length field in the other byte order.
int readstrInv(BIO* bio, std::string& text);
