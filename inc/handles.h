#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "cache_line.h"

class cArray;

// One entry of the handle pool: the image's GPU texture name (0 for none) and
// its CPU pixel array (null for none). The pool owns the entry record, not the
// array or the texture: whoever made them frees them before freeing the handle.
struct HandleEntry {
    uint32_t phH = 0;
    cArray* phA = nullptr;
};

// The process-wide table of image handles, shared by the program and every
// step library it loads, so its layout is part of the interface between them.
// Handle numbers 1 to 2047 are valid; a number is in use exactly when its entry
// pointer is set, and free exactly when it is in `freeList`. Numbers are taken
// from and returned to the front of `freeList`, so the number freed last is
// handed out next. `gpuObjects` holds GPU objects by key (0: the GPU context),
// not owned. Every handle function takes `mutex`: stages allocate, free and
// exchange handles on their own threads at the same time. Its sections are a
// few loads and stores, so a thread that finds it taken retries for a moment
// before it sleeps (lock_spinning). Every stage takes `mutex` several times
// per item, so it has a cache line of its own (its alignment also pads the
// pool to whole lines): with whatever the heap placed next to it in one
// line, the line moved between the stages' cores on every hand-over (twelve
// stages ran at half speed or at full speed by where the heap happened to
// place the pool).
struct HandlePool {
    static constexpr uint32_t kSlots = 2048;

    // The entry pointer of a number in use. Throws "Handle::Invalid handle!!!"
    // for a number outside 1..2047 and "Handle::zero handle!!!" for a free one.
    // The caller holds `mutex`.
    HandleEntry*& operator[](uint32_t number);

    HandleEntry* entries[kSlots] = {};
    std::deque<uint32_t> freeList;
    std::map<int32_t, void*> gpuObjects;
    // Failures that a step reported and went on from (a frame not written, a
    // frame refused by a step that passes the stream on): the run still ends
    // with a non-zero status.
    int32_t failuresGoneOn = 0;
    alignas(kCacheLineBytes) std::mutex mutex;
};

// The handle functions below are compiled into every deliverable and work on
// the pool that this deliverable's copy last received through set_handles.
// Calling one before set_handles throws "Handle::no pool!!!".

// Makes this deliverable's handle functions work on `pool`. Exported unmangled
// by every deliverable; the program passes its pool to each library it loads.
extern "C" __attribute__((visibility("default"))) void set_handles(HandlePool* pool);

// A new pool: every number free, 1 at the front of `freeList`.
HandlePool* init_handles();

// Frees `pool` (null: nothing) and its entry records, not the arrays, textures
// or GPU objects they name. A deliverable bound to it is unbound.
void close_handles(void* pool);

// Takes the free number at the front of `freeList` and gives it an empty entry.
// Throws "Handle::no free handle!!!" when all 2047 numbers are in use.
uint32_t allocHandle();

// Returns a number in use to the front of `freeList`; does not free its array.
void freeHandle(uint32_t number);

// The entry's texture name, to read or to pass to the graphics interface.
uint32_t* getPhH(uint32_t number);
void setPhH(uint32_t number, uint32_t textureName);

// The entry's pixel array (may be null).
cArray* getPhA(uint32_t number);
void setPhA(uint32_t number, void* array);

// Swaps the entries of two numbers in use: texture name and pixel array move
// together, no pixel is copied. Checks a, then b; swaps only when both pass.
void ex(uint32_t a, uint32_t b);

// The GPU object under `key`; a key not present is entered with null.
void* getGPUA(int key);
// Stores `object` under `key`, replacing (not releasing) what was there.
void setGPUA(void* object, int key);
// Counts a failure that a step reported and went on from.
void noteFailureGoneOn();
// The failures counted so far.
int failuresGoneOn();

// Removes `key` (the object is not released).
void remGPUA(int key);
