/*
 * Flushes C++ and C output before _exit, which would drop buffered text and runs no destructors.
 */
#include "end_process.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

void flush_all_output() {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
}

void end_process(int status) {
    flush_all_output();
    _exit(status);
}
