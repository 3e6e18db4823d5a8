/*
 * Generates 32-bit pseudo-random numbers from four state words and the parameters mat1, mat2 and
 * tmat. rngSeed and rngSeedArray read these parameters, so they must be set beforehand; the
 * time-based seeding sets them itself. Each seeding path ends in warm_up, after which rngNext
 * advances the state and mixes one output from it.
 */
#include <sys/time.h>

#include <algorithm>

#include "rng.h"

namespace {

constexpr uint32_t kMask = 0x7fffffffu;
constexpr int kMinLoop = 8;
constexpr int kPreLoop = 8;

uint32_t init_mix1(uint32_t x) { return (x ^ (x >> 27)) * 1664525u; }
uint32_t init_mix2(uint32_t x) { return (x ^ (x >> 27)) * 1566083941u; }

// All-zero significant state (bit 31 of status[0] ignored) becomes "TINY".
void certify_period(RngState& state) {
    uint32_t* st = state.status;
    // next_state maps an all-zero state to itself, so the generator would never leave it.
    if ((st[0] & kMask) == 0 && st[1] == 0 && st[2] == 0 && st[3] == 0) {
        st[0] = 'T';
        st[1] = 'I';
        st[2] = 'N';
        st[3] = 'Y';
    }
}

void next_state(RngState& state) {
    uint32_t* st = state.status;
    uint32_t x = (st[0] & kMask) ^ st[1] ^ st[2];
    x ^= x << 1;
    const uint32_t y = st[3] ^ (st[3] >> 1) ^ x;
    st[0] = st[1];
    st[1] = st[2];
    st[2] = x ^ (y << 10);
    st[3] = y;
    // Runs after the shift, so the parameters alter the new words 1 and 2, and only when y is odd.
    if (y & 1u) {
        st[1] ^= state.mat1;
        st[2] ^= state.mat2;
    }
}

void warm_up(RngState& state) {
    certify_period(state);
    for (int i = 0; i < kPreLoop; ++i) next_state(state);
}

}  // namespace

void rngSeed(RngState& state, uint32_t seed) {
    uint32_t* st = state.status;
    st[0] = seed;
    st[1] = state.mat1;
    st[2] = state.mat2;
    st[3] = state.tmat;
    // The index wraps through & 3: passes 1 to 7 update words 1, 2, 3, 0, 1, 2, 3, each from the
    // word before it.
    for (uint32_t i = 1; i < kMinLoop; ++i) {
        const uint32_t previous = st[(i - 1) & 3];
        st[i & 3] ^= i + 1812433253u * (previous ^ (previous >> 30));
    }
    warm_up(state);
}

void rngSeedArray(RngState& state, const uint32_t* key, int keyLength) {
    constexpr int size = 4;
    constexpr int mid = 1;
    constexpr int lag = 1;
    const int length = std::max(keyLength, 0);
    uint32_t* st = state.status;
    st[0] = 0;
    st[1] = state.mat1;
    st[2] = state.mat2;
    st[3] = state.tmat;
    // One step absorbs the length and the others one key each: 10 keys give 11 steps, while 3 keys
    // give the minimum of 8, the surplus mixing in 0.
    int count = std::max(length + 1, kMinLoop);
    uint32_t r = init_mix1(st[0] ^ st[mid % size] ^ st[(size - 1) % size]);
    st[mid % size] += r;
    r += static_cast<uint32_t>(length);
    st[(mid + lag) % size] += r;
    st[0] = r;
    --count;
    int i = 1;
    for (int j = 0; j < count; ++j) {
        r = init_mix1(st[i % size] ^ st[(i + mid) % size] ^ st[(i + size - 1) % size]);
        st[(i + mid) % size] += r;
        r += static_cast<uint32_t>(i) + (j < length ? key[j] : 0u);
        st[(i + mid + lag) % size] += r;
        st[i % size] = r;
        i = (i + 1) % size;
    }
    // One further pass per state word, with addition and XOR exchanging roles compared with the
    // loop above.
    for (int j = 0; j < size; ++j) {
        r = init_mix2(st[i % size] + st[(i + mid) % size] + st[(i + size - 1) % size]);
        st[(i + mid) % size] ^= r;
        r -= static_cast<uint32_t>(i);
        st[(i + mid + lag) % size] ^= r;
        st[i % size] = r;
        i = (i + 1) % size;
    }
    warm_up(state);
}

uint32_t rngNext(RngState& state) {
    next_state(state);
    const uint32_t* st = state.status;
    const uint32_t t1 = st[0] + (st[2] >> 8);
    uint32_t result = st[3] ^ t1;
    if (t1 & 1u) result ^= state.tmat;
    return result;
}

void rngSeedFromMicroseconds(RngState& state, int64_t t) {
    const uint64_t bits = static_cast<uint64_t>(t);
    state.tmat = 0x3793fdffu;
    // The clock value varies the parameters, low half in mat1 and high half in mat2, while the
    // seed stays 1. Unsigned addition wraps by definition.
    state.mat1 = 0x8f7011eeu + static_cast<uint32_t>(bits);
    state.mat2 = 0xfc78ff1fu + static_cast<uint32_t>(bits >> 32);
    rngSeed(state, 1);
}

void rngSeedFromTime(RngState& state) {
    timeval now{};
    gettimeofday(&now, nullptr);
    // Widening before the multiplication keeps the product in 64 bits even where tv_sec is
    // narrower.
    rngSeedFromMicroseconds(state, int64_t(now.tv_sec) * 1000000 + now.tv_usec);
}
