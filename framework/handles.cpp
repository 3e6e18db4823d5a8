/*
 * Hands out numbers from a fixed pool, each standing for an entry with a texture name and an array
 * pointer, and keeps GPU objects by key beside them. init_handles makes a pool and set_handles
 * binds it; without a bound pool the functions that work on it throw. They hold the pool's mutex
 * while they do so.
 */
#include "handles.h"

#include <utility>

#include "spinning_lock.h"

namespace {

// The pool this deliverable works on; set by set_handles.
HandlePool* Handles = nullptr;

// The binding is read before any lock is taken, so set_handles and close_handles must not run
// while other threads use the pool.
HandlePool& bound_pool() {
    if (Handles == nullptr) throw "Handle::no pool!!!";
    return *Handles;
}

}  // namespace

// Valid numbers run from 1 to kSlots - 1, and a null entry means the number is not allocated. The
// result refers to the slot itself, which lets freeHandle and ex change it; the caller must hold
// the mutex.
HandleEntry*& HandlePool::operator[](uint32_t number) {
    if (number == 0 || number >= kSlots) throw "Handle::Invalid handle!!!";
    HandleEntry*& entry = entries[number];
    if (entry == nullptr) throw "Handle::zero handle!!!";
    return entry;
}

void set_handles(HandlePool* pool) { Handles = pool; }

HandlePool* init_handles() {
    HandlePool* pool = new HandlePool;
    for (uint32_t number = 1; number < HandlePool::kSlots; ++number) {
        pool->freeList.push_back(number);
    }
    return pool;
}

void close_handles(void* opaque) {
    if (opaque == nullptr) return;
    HandlePool* pool = static_cast<HandlePool*>(opaque);
    for (HandleEntry*& entry : pool->entries) {
        delete entry;
        entry = nullptr;
    }
    // Unbinding makes later calls throw instead of reaching a deleted pool. A different bound pool
    // stays bound.
    if (Handles == pool) Handles = nullptr;
    delete pool;
}

uint32_t allocHandle() {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    if (pool.freeList.empty()) throw "Handle::no free handle!!!";
    uint32_t number = pool.freeList.front();
    // The number leaves the free list only after the entry exists, so a failed allocation loses no
    // number.
    pool.entries[number] = new HandleEntry;
    pool.freeList.pop_front();
    return number;
}

void freeHandle(uint32_t number) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    HandleEntry*& entry = pool[number];
    // A freed number goes to the front and is the next one given out: with 1, 2 and 3 allocated,
    // freeing 2 makes the next allocHandle return 2.
    pool.freeList.push_front(number);
    delete entry;
    entry = nullptr;
}

// The pointer is used after the lock is released, so the handle must stay allocated meanwhile.
// After ex it follows the entry to its other number.
uint32_t* getPhH(uint32_t number) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    return &pool[number]->phH;
}

void setPhH(uint32_t number, uint32_t textureName) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    pool[number]->phH = textureName;
}

cArray* getPhA(uint32_t number) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    return pool[number]->phA;
}

void setPhA(uint32_t number, void* array) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    // The cast checks nothing: array must have been a cArray pointer or null.
    pool[number]->phA = static_cast<cArray*>(array);
}

// Swaps whole entries, so after ex(3, 7) number 3 gives what 7 gave before. Both numbers are
// checked before the swap, and a bad one changes nothing.
void ex(uint32_t a, uint32_t b) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    HandleEntry*& first = pool[a];
    HandleEntry*& second = pool[b];
    std::swap(first, second);
}

void* getGPUA(int key) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    return pool.gpuObjects[key];
}

void setGPUA(void* object, int key) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    pool.gpuObjects[key] = object;
}

void remGPUA(int key) {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    pool.gpuObjects.erase(key);
}

void noteFailureGoneOn() {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    ++pool.failuresGoneOn;
}

int failuresGoneOn() {
    HandlePool& pool = bound_pool();
    const std::unique_lock<std::mutex> lock = lock_spinning(pool.mutex);
    return pool.failuresGoneOn;
}
