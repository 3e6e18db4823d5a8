#pragma once

#include <cstdint>

// Limits that every record writer and reader of the system agrees on. A writer
// refuses a value beyond them; a reader refuses a record beyond them with "Read Error".

// Characters of one string field (names and String values).
constexpr int kMaxStringLength = 4094;
// Bytes of one struct record, nested records included.
constexpr int64_t kMaxRecordBytes = int64_t{1} << 30;
// Levels of nested structs and struct arrays below the outermost struct.
constexpr int kMaxRecordDepth = 64;
