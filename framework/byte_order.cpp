/*
 * Reverses the byte order of packed 2-, 4- or 8-byte elements in place, walking the block from
 * front to back. Each element passes through a local integer by memcpy, so the block needs no
 * particular alignment. A count of zero or less changes nothing.
 */
#include "byte_order.h"

void reverse_elements(void* block, int64_t count, int width) {
    uint8_t* p = static_cast<uint8_t*>(block);
    switch (width) {
        case 2:
            for (int64_t i = 0; i < count; ++i, p += 2) {
                uint16_t v;
                std::memcpy(&v, p, 2);
                v = __builtin_bswap16(v);
                std::memcpy(p, &v, 2);
            }
            break;
        case 4:
            for (int64_t i = 0; i < count; ++i, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = __builtin_bswap32(v);
                std::memcpy(p, &v, 4);
            }
            break;
        case 8:
            for (int64_t i = 0; i < count; ++i, p += 8) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                v = __builtin_bswap64(v);
                std::memcpy(p, &v, 8);
            }
            break;
        // Width 1 ends here too: a single byte has no order to reverse.
        default:
            break;
    }
}
