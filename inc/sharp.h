#pragma once

#include <cstdint>
#include <mutex>

// Reference-counted handle to one object of type T: a single pointer to a shared
// control block, or null for an empty handle. Copies share the block; the last
// release destroys the object and the block on the releasing thread.
// The count is guarded by the block's mutex, so handles to one object may be
// copied and released on several threads at once; the object itself is not locked.
template <class T>
class sharp {
public:
    struct block {
        std::mutex mutex;
        int32_t count;
        T* object;
    };

    sharp() = default;

    // Takes ownership of object (also when it is null) in a new block with count 1.
    explicit sharp(T* object) : ref(new block{{}, 1, object}) {}

    sharp(const sharp& other) : ref(acquire(other.ref)) {}

    // Takes over the other's block without touching the count; the other is left empty.
    sharp(sharp&& other) noexcept : ref(other.ref) { other.ref = nullptr; }

    sharp& operator=(const sharp& other) {
        if (this == &other) return *this;
        block* shared = acquire(other.ref);
        release();
        ref = shared;
        return *this;
    }

    sharp& operator=(sharp&& other) noexcept {
        if (this == &other) return *this;
        release();
        ref = other.ref;
        other.ref = nullptr;
        return *this;
    }

    ~sharp() { release(); }

    // The shared object, or null for an empty handle or a block without one.
    T* get() const { return ref ? ref->object : nullptr; }

    // Number of handles sharing the block; 0 for an empty handle.
    int32_t useCount() const {
        if (!ref) return 0;
        std::lock_guard<std::mutex> lock(ref->mutex);
        return ref->count;
    }

    // True when both handles share one block (two empty handles share nothing).
    bool sharesWith(const sharp& other) const { return ref && ref == other.ref; }

protected:
    // Drops this handle's share; the last one destroys the object and the block.
    void release() {
        if (!ref) return;
        block* old = ref;
        ref = nullptr;
        int32_t left;
        {
            std::lock_guard<std::mutex> lock(old->mutex);
            left = --old->count;
        }
        if (left <= 0) {
            delete old->object;
            delete old;
        }
    }

private:
    static block* acquire(block* shared) {
        if (shared) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->count;
        }
        return shared;
    }

    block* ref = nullptr;
};
