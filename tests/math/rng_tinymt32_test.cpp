/*
 * Checks the library's random generator against a second TinyMT32 implementation, published output
 * and known clock values. Most tests set the parameters in an RngState, seed it, copy the
 * parameters into a ReferenceTinyMt with reference_for, seed that the same way and compare draws.
 * Parameters must be in place before seeding, because they form part of the initial state. The
 * clock tests work on the parameters themselves, which rngSeedFromMicroseconds offsets by the
 * time.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>
#include <vector>

#include "rng.h"

namespace {

// Plain re-statement of the TinyMT32 recurrences, written from the
// generator's description independently of the library code.
struct ReferenceTinyMt {
    uint32_t s[4];
    uint32_t mat1, mat2, tmat;

    void step() {
        uint32_t y = s[3];
        // The top bit of s[0] is masked off and has no effect on the sequence, so the significant
        // state is 127 bits.
        uint32_t x = (s[0] & 0x7fffffffu) ^ s[1] ^ s[2];
        x ^= (x << 1);
        y ^= (y >> 1) ^ x;
        s[0] = s[1];
        s[1] = s[2];
        s[2] = x ^ (y << 10);
        s[3] = y;
        // The mask is all ones when y is odd and 0 when it is even, which applies mat1 and mat2
        // without a branch.
        const uint32_t mask = 0u - (y & 1u);
        s[1] ^= mask & mat1;
        s[2] ^= mask & mat2;
    }
    uint32_t output() const {
        const uint32_t t1 = s[0] + (s[2] >> 8);
        return (s[3] ^ t1) ^ ((0u - (t1 & 1u)) & tmat);
    }
    uint32_t next() {
        step();
        return output();
    }
    void certify_and_warm_up() {
        // With all 127 significant bits at zero, step() would produce zeros forever, so such a
        // state is replaced before the warm-up.
        if ((s[0] & 0x7fffffffu) == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) {
            s[0] = 84;
            s[1] = 73;
            s[2] = 78;
            s[3] = 89;
        }
        for (int i = 0; i < 8; ++i) step();
    }
    void seed(uint32_t value) {
        s[0] = value;
        s[1] = mat1;
        s[2] = mat2;
        s[3] = tmat;
        for (uint32_t i = 1; i < 8; ++i)
            s[i % 4] ^= i + 1812433253u * (s[(i + 3) % 4] ^ (s[(i + 3) % 4] >> 30));
        certify_and_warm_up();
    }
    void seed_array(const std::vector<uint32_t>& key) {
        auto f1 = [](uint32_t x) { return (x ^ (x >> 27)) * 1664525u; };
        auto f2 = [](uint32_t x) { return (x ^ (x >> 27)) * 1566083941u; };
        s[0] = 0;
        s[1] = mat1;
        s[2] = mat2;
        s[3] = tmat;
        const int length = static_cast<int>(key.size());
        // At least 7 mixing rounds run, and longer keys get one round per word: 7 for lengths 0 to
        // 7, 10 for length 10.
        const int count = (length + 1 > 8 ? length + 1 : 8) - 1;
        uint32_t r = f1(s[0] ^ s[1] ^ s[3]);
        s[1] += r;
        // Rounds past the end of the key mix in 0, so adding the length is what tells {1} from {1,
        // 0}.
        r += static_cast<uint32_t>(length);
        s[2] += r;
        s[0] = r;
        int i = 1;
        for (int j = 0; j < count; ++j) {
            r = f1(s[i] ^ s[(i + 1) % 4] ^ s[(i + 3) % 4]);
            s[(i + 1) % 4] += r;
            r += (j < length ? key[j] : 0u) + static_cast<uint32_t>(i);
            s[(i + 2) % 4] += r;
            s[i] = r;
            i = (i + 1) % 4;
        }
        for (int j = 0; j < 4; ++j) {
            r = f2(s[i] + s[(i + 1) % 4] + s[(i + 3) % 4]);
            s[(i + 1) % 4] ^= r;
            r -= static_cast<uint32_t>(i);
            s[(i + 2) % 4] ^= r;
            s[i] = r;
            i = (i + 1) % 4;
        }
        certify_and_warm_up();
    }
};

constexpr uint32_t kMat1 = 0x8f7011eeu, kMat2 = 0xfc78ff1fu, kTmat = 0x3793fdffu;

RngState default_parameters() {
    RngState state{};
    state.mat1 = kMat1;
    state.mat2 = kMat2;
    state.tmat = kTmat;
    return state;
}

ReferenceTinyMt reference_for(const RngState& state) {
    ReferenceTinyMt ref{};
    ref.mat1 = state.mat1;
    ref.mat2 = state.mat2;
    ref.tmat = state.tmat;
    return ref;
}

void expect_same_sequence(RngState& state, ReferenceTinyMt& ref, int count) {
    // A failed ASSERT_EQ leaves only this helper, so one mismatch is reported per call and the
    // calling test goes on.
    for (int i = 0; i < count; ++i) ASSERT_EQ(rngNext(state), ref.next()) << "draw " << i;
}

TEST(Rng, SeedOneReproducesPublishedOutput) {
    RngState state = default_parameters();
    rngSeed(state, 1);
    const uint32_t published[] = {2545341989u, 981918433u, 3715302833u, 2387538352u, 3591001365u};
    for (uint32_t expected : published) EXPECT_EQ(rngNext(state), expected);

    RngState again = default_parameters();
    rngSeed(again, 1);
    ReferenceTinyMt ref = reference_for(again);
    ref.seed(1);
    expect_same_sequence(again, ref, 1000);
}

TEST(Rng, OtherSeedsAndParametersFollowTheRecurrence) {
    const uint32_t seeds[] = {0u, 2u, 12345u, 0xffffffffu};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        RngState state = default_parameters();
        state.mat1 ^= seed * 7u;
        rngSeed(state, seed);
        ReferenceTinyMt ref = reference_for(state);
        ref.seed(seed);
        expect_same_sequence(state, ref, 200);
    }
}

TEST(Rng, SeedArrayFollowsThePublishedInitialisation) {
    const std::vector<std::vector<uint32_t>> keys = {
        {}, {1}, {0x123, 0x234, 0x345, 0x456}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    for (const std::vector<uint32_t>& key : keys) {
        SCOPED_TRACE(key.size());
        RngState state = default_parameters();
        rngSeedArray(state, key.empty() ? nullptr : key.data(), static_cast<int>(key.size()));
        ReferenceTinyMt ref = reference_for(state);
        ref.seed_array(key);
        expect_same_sequence(state, ref, 200);
    }
    // A negative length must act like an empty key.
    RngState negative = default_parameters(), empty = default_parameters();
    rngSeedArray(negative, nullptr, -3);
    rngSeedArray(empty, nullptr, 0);
    EXPECT_EQ(rngNext(negative), rngNext(empty));
}

// Runs the seeding mix backwards from an all-zero significant state, so that
// rngSeed with the returned seed and parameters reaches that state.
RngState parameters_reaching(uint32_t status0, uint32_t* seed) {
    uint32_t s[4] = {status0, 0, 0, 0};
    // A forward step changes only s[i & 3], using its unchanged neighbour, so the same XOR applied
    // again undoes it. Going from i = 7 down to 1 therefore recovers the starting words, which
    // seeding takes as the seed, mat1, mat2 and tmat in that order.
    for (uint32_t i = 7; i >= 1; --i) {
        const uint32_t p = s[(i - 1) & 3];
        s[i & 3] ^= i + 1812433253u * (p ^ (p >> 30));
    }
    RngState state{};
    *seed = s[0];
    state.mat1 = s[1];
    state.mat2 = s[2];
    state.tmat = s[3];
    return state;
}

TEST(Rng, PeriodCertificationReplacesZeroStateByTiny) {
    // 0x80000000 sets only the ignored top bit, so it must count as a zero state too.
    for (uint32_t status0 : {0u, 0x80000000u}) {
        SCOPED_TRACE(status0);
        uint32_t seed = 0;
        RngState state = parameters_reaching(status0, &seed);
        rngSeed(state, seed);
        ReferenceTinyMt ref = reference_for(state);
        ref.s[0] = 84;
        ref.s[1] = 73;
        ref.s[2] = 78;
        ref.s[3] = 89;
        for (int i = 0; i < 8; ++i) ref.step();
        for (int w = 0; w < 4; ++w) EXPECT_EQ(state.status[w], ref.s[w]);
    }
}

TEST(Rng, ClockReadingOffsetsTheParameters) {
    struct Case {
        const char* name;
        int64_t t;
        uint32_t mat1, mat2;
    };
    // The low 32 bits of t are added to mat1 and the high 32 bits to mat2, each modulo 2^32. For
    // 0x180000000 the low half 0x80000000 wraps mat1 to 0x0f7011ee, and mat2 grows by the high
    // half 1 alone, without the lost carry.
    const Case cases[] = {
        {"zero", 0, kMat1, kMat2},
        {"low word wraps without carry", 0x180000000LL, 0x0f7011eeu, 0xfc78ff20u},
        {"high word wraps", 0x0387010000000005LL, kMat1 + 5u, 0xfc78ff1fu + 0x03870100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RngState state{};
        rngSeedFromMicroseconds(state, c.t);
        EXPECT_EQ(state.mat1, c.mat1);
        EXPECT_EQ(state.mat2, c.mat2);
        EXPECT_EQ(state.tmat, kTmat);
    }
    // A time of 0 leaves the default parameters unchanged, and the stream must then equal that of
    // seed 1.
    RngState fromZero{};
    rngSeedFromMicroseconds(fromZero, 0);
    RngState published = default_parameters();
    rngSeed(published, 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(rngNext(fromZero), rngNext(published));
}

int64_t now_microseconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

TEST(Rng, SeedFromTimeUsesTheWallClock) {
    const int64_t before = now_microseconds();
    RngState state{};
    rngSeedFromTime(state);
    const int64_t after = now_microseconds();
    // Subtracting the defaults recovers the clock reading from the parameters; unsigned
    // wrap-around makes this exact even if the addition overflowed. The reading must lie between
    // the two taken around the call, and seeding with it again must give the same state.
    const uint64_t t = (uint64_t(state.mat2 - kMat2) << 32) | uint32_t(state.mat1 - kMat1);
    EXPECT_GE(int64_t(t), before);
    EXPECT_LE(int64_t(t), after);
    RngState same{};
    rngSeedFromMicroseconds(same, int64_t(t));
    for (int w = 0; w < 4; ++w) EXPECT_EQ(state.status[w], same.status[w]);
}

}  // namespace
