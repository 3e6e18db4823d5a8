#pragma once

// Whether the CPU this runs on has AVX2 (read once). The kernels with an AVX2
// path pick it by this at run time, so that the binaries stay portable to any
// x86-64; both paths give the same bits.
inline bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
