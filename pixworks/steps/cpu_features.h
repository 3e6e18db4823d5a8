#pragma once

#include "vector_extensions.h"

// Whether the CPU this runs on has AVX2 or AVX-512F (read once). The kernels
// with such a path pick it by this at run time, so that the binaries stay
// portable to any x86-64; every path gives the same bits. (The filters'
// cpu_has_avx2 also honours their test switch.)
inline bool cpu_runs_avx2() { return vector_extensions().avx2; }

inline bool cpu_runs_avx512f() { return vector_extensions().avx512f; }
