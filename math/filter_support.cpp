#include "filter_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

void filter_check_failed(const char* condition, const char* file, int line) {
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
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && avx2Allowed.load(std::memory_order_relaxed);
}

void allow_filter_avx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }
