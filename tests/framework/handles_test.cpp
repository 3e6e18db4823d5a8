#include "handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data_format.h"
#include "framework/handles_fresh_pool.h"

namespace {

// Runs `call` and returns the text it throws, or "" when it throws nothing.
std::string thrown_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

}  // namespace

using HandlePoolTest = FreshPool;

TEST_F(HandlePoolTest, HandsOutAscendingNumbersAndReusesTheLastFreedFirst) {
    EXPECT_EQ(allocHandle(), 1u);
    EXPECT_EQ(allocHandle(), 2u);
    EXPECT_EQ(allocHandle(), 3u);
    freeHandle(1);
    freeHandle(3);
    EXPECT_EQ(allocHandle(), 3u);
    EXPECT_EQ(allocHandle(), 1u);
    EXPECT_EQ(allocHandle(), 4u);
}

TEST_F(HandlePoolTest, FreshEntryHasNoArrayAndNoTexture) {
    uint32_t h = allocHandle();
    EXPECT_EQ(getPhA(h), nullptr);
    EXPECT_EQ(*getPhH(h), 0u);
    int marker = 0;
    setPhA(h, &marker);
    setPhH(h, 77);
    EXPECT_EQ(static_cast<void*>(getPhA(h)), &marker);
    EXPECT_EQ(*getPhH(h), 77u);
    setPhA(h, nullptr);
}

TEST_F(HandlePoolTest, RejectsInvalidAndFreeNumbersWithoutChangingThePool) {
    uint32_t inUse = allocHandle();
    uint32_t freed = allocHandle();
    freeHandle(freed);
    const std::set<uint32_t> before = handlesInUse();
    struct Case {
        const char* name;
        uint32_t number;
        const char* text;
    };
    const Case cases[] = {
        {"zero", 0, "Handle::Invalid handle!!!"},
        {"first past the table", 2048, "Handle::Invalid handle!!!"},
        {"far past the table", 0xFFFFFFFFu, "Handle::Invalid handle!!!"},
        {"free number", freed, "Handle::zero handle!!!"},
        {"never allocated", 2047, "Handle::zero handle!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown_text([&] { freeHandle(c.number); }), c.text);
        EXPECT_EQ(thrown_text([&] { getPhA(c.number); }), c.text);
        EXPECT_EQ(thrown_text([&] { setPhA(c.number, nullptr); }), c.text);
        EXPECT_EQ(thrown_text([&] { getPhH(c.number); }), c.text);
        EXPECT_EQ(thrown_text([&] { setPhH(c.number, 1); }), c.text);
        EXPECT_EQ(thrown_text([&] { ex(c.number, inUse); }), c.text);
        EXPECT_EQ(thrown_text([&] { ex(inUse, c.number); }), c.text);
    }
    EXPECT_EQ(handlesInUse(), before);
    EXPECT_EQ(pool->freeList.front(), freed);
}

TEST_F(HandlePoolTest, FreeingTwiceThrowsOnTheSecondCall) {
    uint32_t h = allocHandle();
    freeHandle(h);
    EXPECT_EQ(thrown_text([&] { freeHandle(h); }), "Handle::zero handle!!!");
    EXPECT_EQ(pool->freeList.size(), 2047u);
}

TEST_F(HandlePoolTest, ExchangeSwapsEntriesAndChecksBothBeforeSwapping) {
    int first = 1, second = 2;
    uint32_t a = allocHandle();
    uint32_t b = allocHandle();
    setPhA(a, &first);
    setPhH(a, 10);
    setPhA(b, &second);
    setPhH(b, 20);

    ex(a, b);
    EXPECT_EQ(static_cast<void*>(getPhA(a)), &second);
    EXPECT_EQ(*getPhH(a), 20u);
    EXPECT_EQ(static_cast<void*>(getPhA(b)), &first);
    EXPECT_EQ(*getPhH(b), 10u);

    ex(a, a);
    EXPECT_EQ(static_cast<void*>(getPhA(a)), &second);

    uint32_t freed = allocHandle();
    freeHandle(freed);
    EXPECT_EQ(thrown_text([&] { ex(a, freed); }), "Handle::zero handle!!!");
    EXPECT_EQ(static_cast<void*>(getPhA(a)), &second);
    EXPECT_EQ(thrown_text([&] { getPhA(freed); }), "Handle::zero handle!!!");
    setPhA(a, nullptr);
    setPhA(b, nullptr);
}

TEST_F(HandlePoolTest, ExhaustedPoolThrowsAndRecoversAfterAFree) {
    std::vector<uint32_t> all;
    for (int i = 0; i < 2047; ++i) all.push_back(allocHandle());
    EXPECT_EQ(all.back(), 2047u);
    EXPECT_EQ(thrown_text([] { allocHandle(); }), "Handle::no free handle!!!");
    EXPECT_EQ(handlesInUse().size(), 2047u);
    freeHandle(500);
    EXPECT_EQ(allocHandle(), 500u);
}

TEST_F(HandlePoolTest, GpuObjectsAreStoredByKeyAndNotOwned) {
    EXPECT_EQ(getGPUA(5), nullptr);
    EXPECT_EQ(pool->gpuObjects.count(5), 1u);
    int context = 0;
    setGPUA(&context, 0);
    EXPECT_EQ(getGPUA(0), &context);
    remGPUA(5);
    EXPECT_EQ(pool->gpuObjects.count(5), 0u);
    remGPUA(0);
    EXPECT_TRUE(pool->gpuObjects.empty());
}

TEST_F(HandlePoolTest, UnboundModuleThrowsInsteadOfTouchingAPool) {
    set_handles(nullptr);
    EXPECT_EQ(thrown_text([] { allocHandle(); }), "Handle::no pool!!!");
    EXPECT_EQ(thrown_text([] { getGPUA(0); }), "Handle::no pool!!!");
    set_handles(pool);
    EXPECT_EQ(allocHandle(), 1u);
}

TEST(DataFormat, MapsNamesToCodesLongestNameFirst) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"f_1x16", 1},
        {"f_1x32", 2},
        {"f_1x32n", 3},
        {"f_4x16", 4},
        {"f_4x16n", 5},
        {"f_4x32", 6},
        {"f_4x32n", 7},
        {"u_1x16", 8},
        {"u_1x16n", 9},
        {"u_1x8", 10},
        {"u_4x8", 11},
        {"f_2x16", 12},
        {"u_2x16", 14},
        {"f_2x32", 15},
        {"CPU::u_1x16", 8},
        {"CPU::f_1x32n", 3},
        {"GPU::f_4x16n", 5},
        {"U_1X16", 0},
        {"", 0},
        {"ANY", 0},
        {"x u_1x8 f_2x32", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getDataFormat(c.text), c.code);
    }
}

TEST(DataFormat, CoreIsCpuBeforeGpu) {
    struct Case {
        const char* text;
        int core;
    };
    const Case cases[] = {
        {"CPU::ANY", 1}, {"GPU::f_4x16", 2}, {"ANY::ANY", 0}, {"GPU CPU", 1}, {"cpu", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getCore(c.text), c.core);
    }
}
