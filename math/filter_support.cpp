/*
 * Ends the program on a failed filter check, and combines processor support with a process-wide
 * switch to decide whether AVX2 builds run.
 */
#include "filter_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "vector_extensions.h"

void filter_check_failed(const char* condition, const char* file, int line) {
    // Abort need not flush buffered output, so earlier messages are written out first.
    std::cout.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::cerr.flush();
    std::fflush(stderr);
    std::abort();
}

namespace {
std::atomic<bool> avx2Allowed{true};
}  // namespace

bool cpu_has_avx2() {
    return vector_extensions().avx2 && avx2Allowed.load(std::memory_order_relaxed);
}

void allow_filter_avx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }
