/*
 * Counts the users of each set_handles function under one mutex and calls the function only when
 * its pool has to change.
 */
#include "pool_binding.h"

#include <map>
#include <mutex>

namespace {

struct Binding {
    HandlePool* pool = nullptr;
    int users = 0;
};

std::mutex bindingMutex;
std::map<SetHandlesFunction, Binding> bindings;

}  // namespace

void acquire_pool_binding(SetHandlesFunction setHandles, HandlePool* pool) {
    std::lock_guard<std::mutex> lock(bindingMutex);
    Binding& binding = bindings[setHandles];
    // A new entry has no users and a null pool, so the count is tested too; otherwise a first
    // binding to null would be skipped.
    if (binding.users == 0 || binding.pool != pool) {
        setHandles(pool);
        binding.pool = pool;
    }
    ++binding.users;
}

void release_pool_binding(SetHandlesFunction setHandles) {
    std::lock_guard<std::mutex> lock(bindingMutex);
    auto found = bindings.find(setHandles);
    if (found == bindings.end()) return;
    if (--found->second.users <= 0) bindings.erase(found);
}
