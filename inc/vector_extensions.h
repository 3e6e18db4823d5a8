#pragma once

// The vector extensions that kernels choose among at run time, as far as the
// processor has them and the operating system saves their registers (CPUID and
// XGETBV, the tests the compiler's own CPU probe makes). Read once, on the
// first call from any thread: loading a library that has such kernels probes
// nothing until one of them runs. Every path of a kernel gives the same bits.
struct VectorExtensions {
    bool avx2 = false;
    bool fma = false;
    bool avx512f = false;
    bool avx512bw = false;
};

const VectorExtensions& vector_extensions();
