#pragma once

#include <cstdint>

// Type code of one value. The codes are written into records and must not change.
enum eType : int32_t {
    Empty = 0,
    Char = 1,
    Uchar = 2,
    Short = 3,
    Ushort = 4,
    Int = 5,
    Uint = 6,
    Half = 7,
    Float = 8,
    Double = 9,
    String = 10,
    Struct = 11,
    Array = 12,
    StructArray = 13,
};

// Number of type codes; every valid code lies in 0 to eTypeCount - 1.
constexpr int eTypeCount = 14;

// Bytes of one element of a cArray per type code; 0 for the kinds without a fixed width.
extern const int aSizeOf[eTypeCount];

// True when code names one of the fourteen types.
bool is_valid_type(int code);

// Element size of a type; 0 for an invalid code.
int element_size(eType type);
