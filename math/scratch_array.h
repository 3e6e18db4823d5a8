#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Heap scratch of count elements for one call of a numerics routine, freed when
// it goes out of scope; elements start undefined. A count below 1 gives an empty
// buffer; an allocation failure throws the text "mtx: out of memory".
template <typename T>
class ScratchArray {
public:
    explicit ScratchArray(std::ptrdiff_t count) {
        if (count > 0) {
            data_.reset(new (std::nothrow) T[static_cast<std::size_t>(count)]);
            if (!data_) throw "mtx: out of memory";
        }
    }
    T* get() { return data_.get(); }
    T& operator[](std::ptrdiff_t i) { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
};
