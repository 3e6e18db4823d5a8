#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "handles.h"

namespace {

using SetHandles = void (*)(HandlePool*);
using AllocHandle = uint32_t (*)();
using SetArray = void (*)(uint32_t, void*);

// The module, loaded as run loads a step library.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        library = dlopen(HANDLES_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        moduleSetHandles = reinterpret_cast<SetHandles>(dlsym(library, "set_handles"));
        moduleAlloc = reinterpret_cast<AllocHandle>(dlsym(library, "module_alloc_handle"));
        moduleSetArray = reinterpret_cast<SetArray>(dlsym(library, "module_set_array"));
        ASSERT_NE(moduleSetHandles, nullptr);
        ASSERT_NE(moduleAlloc, nullptr);
        ASSERT_NE(moduleSetArray, nullptr);
        programPool = init_handles();
        set_handles(programPool);
    }
    void TearDown() override {
        if (library != nullptr) dlclose(library);
        close_handles(programPool);
    }

    void* library = nullptr;
    SetHandles moduleSetHandles = nullptr;
    AllocHandle moduleAlloc = nullptr;
    SetArray moduleSetArray = nullptr;
    HandlePool* programPool = nullptr;
};

}  // namespace

TEST_F(LoadedModule, LibraryExportsItsOwnSetHandles) {
    EXPECT_NE(reinterpret_cast<void*>(moduleSetHandles), reinterpret_cast<void*>(&set_handles));
}

TEST_F(LoadedModule, LibraryCopyWorksOnThePoolItWasLastGiven) {
    HandlePool* otherPool = init_handles();
    moduleSetHandles(otherPool);
    EXPECT_EQ(moduleAlloc(), 1u);
    EXPECT_EQ(programPool->entries[1], nullptr);

    moduleSetHandles(programPool);
    EXPECT_EQ(allocHandle(), 1u);
    uint32_t fromModule = moduleAlloc();
    EXPECT_EQ(fromModule, 2u);
    int marker = 0;
    moduleSetArray(fromModule, &marker);
    EXPECT_EQ(static_cast<void*>(getPhA(fromModule)), &marker);
    setPhA(fromModule, nullptr);
    close_handles(otherPool);
}
