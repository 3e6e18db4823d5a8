#pragma once

// Harness for the tests of a step library: loads the library the way `run`
// does (dlopen, then its set_handles with the process's pool), makes steps
// through their exported factories, feeds them headers, frames and end items,
// and collects what they pass on, pixels included. This program's own handle
// functions work on the same pool, so tests make and read frames directly.
// One thread at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTexture.h"
#include "cArray.h"
#include "cChain.h"
#include "data_format.h"
#include "event_items.h"
#include "psv.h"

// The one pool of this test program, made at first use and bound to the
// program's handle functions; it lives until the program ends.
struct HandlePool;
HandlePool* harness_pool();

// A step library loaded with dlopen(RTLD_NOW | RTLD_LOCAL) and bound to
// harness_pool(). Throws std::runtime_error when it cannot be loaded or has no
// set_handles. Steps made by it must be destroyed before it.
class StepLibrary {
public:
    explicit StepLibrary(const std::string& path);
    ~StepLibrary();
    StepLibrary(const StepLibrary&) = delete;
    StepLibrary& operator=(const StepLibrary&) = delete;

    // The exported symbol, or null.
    void* symbol(const std::string& name) const;
    // A new step from "create_" + stepName; std::runtime_error when not exported.
    std::unique_ptr<cChain> create(const std::string& stepName) const;
    // The text returned by "getTypeIn" / "getTypeOut" + stepName.
    std::string typeIn(const std::string& stepName) const;
    std::string typeOut(const std::string& stepName) const;

private:
    void* handle = nullptr;
};

// A data item (1002) naming `handle`.
psv make_data(uint32_t handle);
// "eventType" of an item; 0 when it has none.
int event_type(const psv& item);

// What an element passed on: a deep copy of the item as it was when passed,
// and a copy of the pixels its "handle" named at that moment, if any.
struct PassedItem {
    int eventType = 0;
    psv item;
    bool hasPixels = false;
    uint32_t handle = 0;
    cArray pixels;
};

// The end of a chain under test: records every item it receives; records
// stay where they are while more arrive. `onItem`,
// when set, runs first for each item and may throw to play a failing step.
class Collector : public cChain {
public:
    void put(psv& item) override;

    // The recorded items of one "eventType", in arrival order.
    std::vector<const PassedItem*> ofType(int eventType) const;
    int count(int eventType) const;

    std::deque<PassedItem> passed;
    std::function<void(psv&)> onItem;
};

// One step made by a library, linked to a collector.
class StepUnderTest {
public:
    StepUnderTest(const StepLibrary& library, const std::string& stepName);

    // put on the step; the item is shared with the step, as in a chain.
    void put(psv& item) { step->put(item); }
    void putCopy(psv item) { step->put(item); }

    std::unique_ptr<cChain> step;
    Collector out;
};

// A frame owned by the test, in its own pool handle: width x height pixels of
// `mode`, zero-filled. After a step exchanges the handle, the frame holds
// whatever array the handle then names.
class TestFrame {
public:
    TestFrame(eMode mode, int width, int height);
    // A frame whose array has any shape: `rowElements` x `height` x 1 of
    // `element`, for frames that do not fit a stream.
    TestFrame(eType element, int rowElements, int height);

    cArray& pixels() const;
    uint32_t handle() const { return texture->handle; }
    // A data item naming this frame.
    psv item() const { return make_data(handle()); }

    template <class T>
    T& at(int x, int y) const {
        return *reinterpret_cast<T*>(pixels().getOffset(x, y, 0));
    }
    // Sets every element (x along the row, y) to value(x, y).
    template <class T>
    void fill(const std::function<T(int, int)>& value) const {
        cArray& array = pixels();
        for (int y = 0; y < array.dy; ++y) {
            for (int x = 0; x < array.dx; ++x) *reinterpret_cast<T*>(array.getOffset(x, y, 0)) = value(x, y);
        }
    }

private:
    std::unique_ptr<CTexture> texture;
};

// Element (x, y) of an array, read as T.
template <class T>
T sample_at(const cArray& array, int x, int y) {
    return *reinterpret_cast<const T*>(array.getOffset(x, y, 0));
}
