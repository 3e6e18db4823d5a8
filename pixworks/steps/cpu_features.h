#pragma once

// Whether the CPU this runs on has AVX2 or AVX-512F (read once). The kernels
// with such a path pick it by this at run time, so that the binaries stay
// portable to any x86-64; every path gives the same bits.
inline bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

inline bool cpu_has_avx512f() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has;
}
