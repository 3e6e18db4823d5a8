#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

// An array of trivially copyable records that grows in place where the heap
// can (realloc): a large block is remapped rather than copied, and the pages
// of the records already written are kept rather than faulted in afresh.
// Records added by a resize are left undefined; the owner writes each one
// before it reads it. Throws std::bad_alloc when the heap has no room.
template <typename T>
class GrowableRecords {
    static_assert(std::is_trivially_copyable<T>::value, "records are moved as bytes");

public:
    explicit GrowableRecords(std::size_t size) { resize(size); }
    ~GrowableRecords() { std::free(records_); }
    GrowableRecords(const GrowableRecords&) = delete;
    GrowableRecords& operator=(const GrowableRecords&) = delete;

    void resize(std::size_t size) {
        void* grown = std::realloc(records_, size * sizeof(T));
        if (grown == nullptr && size > 0) throw std::bad_alloc();
        records_ = static_cast<T*>(grown);
        size_ = size;
    }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return records_[i]; }
    const T& operator[](std::size_t i) const { return records_[i]; }

private:
    T* records_ = nullptr;
    std::size_t size_ = 0;
};
