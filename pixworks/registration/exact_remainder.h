#pragma once

#include <cstdint>

// a % d for 32-bit unsigned a and a fixed d >= 1, without a division: the
// remainder from the fractional part of a / d held in 64 bits (exact for
// every a and d of 32 bits).
class ExactRemainder {
public:
    explicit ExactRemainder(uint32_t d) : multiplier(~uint64_t{0} / d + 1), divisor(d) {}

    uint32_t of(uint32_t a) const {
        const uint64_t fraction = multiplier * a;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
    }

private:
    uint64_t multiplier;
    uint32_t divisor;
};
