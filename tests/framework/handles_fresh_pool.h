#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "handles.h"

// A new handle pool bound to this program's handle functions for each test,
// closed again afterwards.
class FreshPool : public ::testing::Test {
protected:
    void SetUp() override {
        pool = init_handles();
        set_handles(pool);
    }
    void TearDown() override { close_handles(pool); }

    // The numbers currently in use.
    std::set<uint32_t> handlesInUse() const {
        std::set<uint32_t> inUse;
        for (uint32_t number = 1; number < HandlePool::kSlots; ++number) {
            if (pool->entries[number] != nullptr) inUse.insert(number);
        }
        return inUse;
    }

    HandlePool* pool = nullptr;
};
