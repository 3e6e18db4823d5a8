/*
 * Checks the array type and the aligned allocation functions by their visible effects: sizes,
 * offsets, zero filling, ownership on copy and behaviour on bad sizes. The array tests write a
 * value through the raw data pointer and then see whether an operation keeps or clears it. The
 * storage tests pair each allocation with align_free and read or write whole blocks, so a block
 * that is too short can show up under a memory checker.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "align_allock_uninit.h"
#include "framework/datamodel_test_support.h"
#include "namespace.h"

namespace {

// True for an array without a block, since sizeOf() is then 0 and data is not touched.
bool all_zero(const cArray& a) {
    for (int i = 0; i < a.sizeOf(); ++i)
        if (a.data[i]) return false;
    return true;
}

// Blocks are expected on 32-byte boundaries.
bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

}  // namespace

TEST(Array, EmptyStateHasNoBlock) {
    cArray a;
    EXPECT_EQ(a.type, Empty);
    EXPECT_EQ(a.dx * a.dy * a.dz, 1);
    EXPECT_EQ(a.sizeOf(), 0);
    EXPECT_EQ(a.data, nullptr);
}

TEST(Array, SizesAndOffsets) {
    cArray f(Float, 3, 2, 1);
    EXPECT_EQ(f.sizeOf(), 24);
    // x varies fastest: (2 + 1 * 3) elements of 4 bytes make 20.
    EXPECT_EQ(f.getOffset(2, 1, 0) - f.data, 20);
    cArray d(Double, 4, 3, 2);
    // Row 2 of layer 1 is row 5 overall, so the offset is (1 + 5 * 4) * 8 = 168 bytes.
    EXPECT_EQ(d.getOffset(1, 2, 1) - d.data, (1 + (2 + 1 * 3) * 4) * 8);
    EXPECT_TRUE(aligned(f.data));
    EXPECT_TRUE(aligned(d.data));

    // These types have no plain elements, so no block is made whatever the dimensions.
    for (eType t : {String, Struct, Array, StructArray, Empty}) {
        SCOPED_TRACE(cNameSpace::typeName[t]);
        cArray none(t, 5, 6, 7);
        EXPECT_EQ(none.sizeOf(), 0);
        EXPECT_EQ(none.data, nullptr);
    }
}

TEST(Array, StartsFromZerosAfterEveryReinitAndClear) {
    cArray a(Int, 4, 1, 1);
    EXPECT_TRUE(all_zero(a));
    // Dirties the block so that the following reinit to the same size has something to clear.
    reinterpret_cast<int*>(a.data)[2] = 7;
    a.reinit(Int, 4, 1, 1);
    EXPECT_TRUE(all_zero(a));
    reinterpret_cast<int*>(a.data)[3] = 7;
    a.clear();
    EXPECT_TRUE(all_zero(a));
    EXPECT_EQ(a.dx, 4);
    // A zero dimension is allowed and leaves no block; the clear after it must cope with that.
    a.reinit(Ushort, 0, 3, 1);
    EXPECT_EQ(a.data, nullptr);
    a.clear();
}

TEST(Array, CopiesOwnTheirBlocks) {
    cArray a(Short, 3, 1, 1);
    reinterpret_cast<short*>(a.data)[1] = -4;
    cArray b(a);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(reinterpret_cast<short*>(b.data)[1], -4);
    // Another type and a larger size, so the assignment has to replace both shape and block.
    cArray c(Double, 9, 9, 9);
    c = a;
    EXPECT_EQ(c.type, Short);
    EXPECT_EQ(c.dx, 3);
    EXPECT_EQ(reinterpret_cast<short*>(c.data)[1], -4);
    uint8_t* before = c.data;
    cArray& self = c;
    c = self;
    // Self-assignment must keep the block; releasing it before copying would lose the data.
    EXPECT_EQ(c.data, before);
    EXPECT_EQ(reinterpret_cast<short*>(c.data)[1], -4);
}

TEST(Array, RefusesBadDimensionsAndKeepsItsContents) {
    cArray a(Int, 2, 1, 1);
    reinterpret_cast<int*>(a.data)[0] = 3;
    const struct {
        const char* name;
        int dx, dy, dz;
    } cases[] = {{"negative x", -1, 1, 1},
                 {"negative z", 1, 1, -2},
                 {"2^31 bytes", 1 << 15, 1 << 14, 1},
                 {"overflowing product", 1 << 30, 1 << 30, 1 << 30}};
    // 2^15 * 2^14 elements of 4 bytes are 2^31 bytes, one more than an int can hold. The last
    // case, 2^90 elements, overflows even 64 bits, so the product cannot simply be formed and
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown([&] { a.reinit(Int, c.dx, c.dy, c.dz); }), "cArray: bad dimensions");
        EXPECT_EQ(thrown([&] { cArray b(Int, c.dx, c.dy, c.dz); }), "cArray: bad dimensions");
        // The refusal has to come before anything is released or changed.
        EXPECT_EQ(a.dx, 2);
        EXPECT_EQ(reinterpret_cast<int*>(a.data)[0], 3);
    }
}

TEST(AlignedStorage, BlocksAreAlignedZeroAndFreeable) {
    // The sizes lie on both sides of the alignment of 32; 0 must also give a real pointer that can
    // be freed.
    for (uint64_t n : {0u, 1u, 7u, 31u, 32u, 33u, 1000u, 4096u, 1u << 20, 8u << 20}) {
        SCOPED_TRACE(n);
        uint8_t* p = static_cast<uint8_t*>(align_allock(n));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(p[i], 0);
        align_free(p);
    }
    align_free(nullptr);
}

// A block given back written and asked for again, of the same size or within
// it, is zero-filled all the same.
TEST(AlignedStorage, BlocksAreZeroAlsoWhereMemoryIsReused) {
    for (uint64_t n : {64u, 4096u, 200000u, 8u << 20}) {
        SCOPED_TRACE(n);
        for (uint64_t again : {n, n / 2}) {
            uint8_t* p = static_cast<uint8_t*>(align_allock(n));
            ASSERT_NE(p, nullptr);
            // Leaves a non-zero pattern behind, so a block reused without clearing would be
            // noticed.
            std::memset(p, 0xa5, n);
            align_free(p);
            uint8_t* q = static_cast<uint8_t*>(align_allock(again));
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(aligned(q));
            for (uint64_t i = 0; i < again; ++i) ASSERT_EQ(q[i], 0) << i;
            align_free(q);
        }
    }
}

TEST(AlignedStorage, UnfilledBlocksAreAlignedWritableAndFreeable) {
    for (uint64_t n : {0u, 1u, 7u, 31u, 32u, 33u, 1000u, 4096u}) {
        SCOPED_TRACE(n);
        uint8_t* p = static_cast<uint8_t*>(align_allock_uninit(n));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        // Contents are unspecified here, so the block is written first and then read back.
        for (uint64_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i);
        for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(i));
        align_free(p);
    }
}

TEST(AlignedStorage, ImpossibleSizesGiveNull) {
    EXPECT_EQ(align_allock(UINT64_MAX), nullptr);
    // Adding 40 to this size wraps round to 0 in 64 bits; room added for alignment must not turn
    // it into a small request that succeeds.
    EXPECT_EQ(align_allock(UINT64_MAX - 39), nullptr);
    EXPECT_EQ(align_allock_uninit(UINT64_MAX), nullptr);
    EXPECT_EQ(align_allock_uninit(UINT64_MAX - 39), nullptr);
}
