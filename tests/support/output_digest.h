#pragma once

// A digest of a routine's outputs, for tests that pin the results recorded
// from an earlier version of the code: FNV-1a over the bytes as added.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OutputDigest {
    uint64_t value = 1469598103934665603ULL;

    void add(const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            value ^= static_cast<const unsigned char*>(data)[i];
            value *= 1099511628211ULL;
        }
    }
    void add(const std::string& text) { add(text.data(), text.size()); }
    template <typename T>
    void add(const std::vector<T>& values) {
        const uint64_t count = values.size();
        add(&count, sizeof count);
        if (!values.empty()) add(values.data(), values.size() * sizeof(T));
    }
    template <typename T>
    void addValue(const T& v) {
        add(&v, sizeof v);
    }
};
