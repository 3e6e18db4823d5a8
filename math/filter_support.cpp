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
