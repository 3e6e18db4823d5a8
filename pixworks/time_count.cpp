/*
 * Reads the steady clock as whole microseconds, dropping any finer fraction.
 */
#include "time_count.h"

#include <chrono>

int64_t time_count() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
