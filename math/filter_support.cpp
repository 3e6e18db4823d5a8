#include "filter_support.h"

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

bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
