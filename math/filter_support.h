#pragma once

#include <algorithm>
#include <new>

#include "Matrix.h"

// Always-on check of an invariant of the filters' own callers (orders, kernel
// shapes): a broken one prints the condition with file and line on standard
// error, flushes both output streams and aborts, in every build type.
#define FILTER_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : filter_check_failed(#condition, __FILE__, __LINE__))

[[noreturn]] void filter_check_failed(const char* condition, const char* file, int line);

// True when the processor runs AVX2 code (checked once, thread-safe) and
// AVX2 is allowed.
bool cpu_has_avx2();

// With false, every filter dispatched below takes its baseline build until
// it is allowed again (for tests comparing the two builds).
void allow_filter_avx2(bool allowed);

// allow_filter_avx2(allowed) while it lives, AVX2 allowed again after.
class FilterAvx2Scope {
public:
    explicit FilterAvx2Scope(bool allowed) { allow_filter_avx2(allowed); }
    ~FilterAvx2Scope() { allow_filter_avx2(true); }
    FilterAvx2Scope(const FilterAvx2Scope&) = delete;
    FilterAvx2Scope& operator=(const FilterAvx2Scope&) = delete;
};

// Defines the function `name` with the parameter list `params`: it forwards
// the argument list `args` to `kernel` (an always-inline function), built once
// for AVX2 and once for the baseline x86-64, and picks one by the processor
// at each call. No FMA: both builds round alike. A plain branch rather than
// an ifunc, which would run before the sanitizer runtimes are set up.
#define FILTER_AVX2_DISPATCH(name, params, args, kernel)             \
    [[gnu::target("avx2")]] void name##_avx2 params { kernel args; } \
    void name##_baseline params { kernel args; }                     \
    void name params {                                               \
        if (cpu_has_avx2())                                          \
            name##_avx2 args;                                        \
        else                                                         \
            name##_baseline args;                                    \
    }

// FILTER_AVX2_DISPATCH for a kernel that returns a `type`.
#define FILTER_AVX2_DISPATCH_RETURNING(type, name, params, args, kernel)       \
    [[gnu::target("avx2")]] type name##_avx2 params { return kernel args; } \
    type name##_baseline params { return kernel args; }                     \
    type name params { return cpu_has_avx2() ? name##_avx2 args : name##_baseline args; }

// FILTER_AVX2_DISPATCH for a kernel template with hand-written AVX2 parts:
// kernel<true> in the AVX2 build, kernel<false> in the baseline one.
#define FILTER_AVX2_VECTOR_DISPATCH(name, params, args, kernel)            \
    [[gnu::target("avx2")]] void name##_avx2 params { kernel<true> args; } \
    void name##_baseline params { kernel<false> args; }                    \
    void name params {                                                     \
        if (cpu_has_avx2())                                                \
            name##_avx2 args;                                              \
        else                                                               \
            name##_baseline args;                                          \
    }

// Scratch images of the filters: a failed allocation throws std::bad_alloc, so
// that it passes the call as the standard allocation failure.
template <typename T>
void allocate_image(Matrix<T>& m, int rows, int cols) {
    if (!m.resize(rows, cols)) throw std::bad_alloc();
}

// Gives dst the shape of src; its elements are left to be overwritten (they
// are zero when a new block was needed).
template <typename T>
void shape_like(Matrix<T>& dst, const Matrix<T>& src) {
    if (!dst.resizeKeep(src.rows, src.cols)) throw std::bad_alloc();
}

// dst becomes a copy of src's shape and elements.
template <typename T>
void copy_image(Matrix<T>& dst, const Matrix<T>& src) {
    shape_like(dst, src);
    std::copy(src.data, src.data + src.getSize(), dst.data);
}
