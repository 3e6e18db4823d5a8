/*
 * Writes and reads strings as length-prefixed fields with shifted bytes. The public variants share
 * one writer and one reader, and the foreign flag affects only the length field, since single
 * bytes have no byte order.
 */
#include "record_string.h"

#include <cstring>
#include <vector>

#include "BIO.h"
#include "byte_order.h"
#include "record_limits.h"

int string_length(const std::string& text) { return static_cast<int>(std::strlen(text.c_str())); }

void write_string_field(BIO* bio, const std::string& text, bool foreign) {
    int n = string_length(text);
    if (n > kMaxStringLength) throw "string too long";
    int32_t length = n + kStringBias;
    if (foreign) reverse_bytes(&length, 4);
    // "AB" gives n = 2 and the length 0x2E12. The stored bytes are 0x41 - 0x5B = 0xE6, 0x42 - 0x5C
    // = 0xE6 and, for the closing zero, 0 - 0x5D = 0xA3.
    std::vector<uint8_t> bytes(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        uint8_t c = i < n ? static_cast<uint8_t>(text[i]) : 0;
        bytes[i] = static_cast<uint8_t>(c - (kStringOffset + i));
    }
    bio->write(&length, 4);
    bio->write(bytes.data(), n + 1);
}

int read_string_field(BIO* bio, std::string& text, bool foreign) {
    int32_t length = 0;
    bio->read(&length, 4);
    if (foreign) reverse_bytes(&length, 4);
    // Keeps `stored` between 1 and kMaxStringLength + 1, so the read below fits the buffer.
    if (length < kStringBias || length > kStringBias + kMaxStringLength) throw "Read Error";
    int stored = length - kStringBias + 1;
    uint8_t bytes[kMaxStringLength + 1];  // only the `stored` bytes read are looked at
    bio->read(bytes, stored);
    for (int i = 0; i < stored; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] + (kStringOffset + i));
    // A writer ends the characters with the only zero byte of the field.
    int n = static_cast<int>(
        strnlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(stored)));
    // An early zero byte makes n too small, and no zero byte makes it equal to stored. `text` is
    // still unchanged when this throws.
    if (n != stored - 1) throw "Read Error";
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    return 4 + stored;
}

void writestr(BIO* bio, const std::string& text) { write_string_field(bio, text, false); }

int readstr(BIO* bio, std::string& text) { return read_string_field(bio, text, false); }

int readstrInv(BIO* bio, std::string& text) { return read_string_field(bio, text, true); }
