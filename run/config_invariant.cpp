/*
 * Ends the process on a broken invariant, flushing standard output first so that earlier messages
 * are not lost in the abort.
 */
#include "config_invariant.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void config_invariant_failed(const char* condition, const char* file, int line) {
    std::cout.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::cerr.flush();
    std::fflush(stderr);
    std::abort();
}
