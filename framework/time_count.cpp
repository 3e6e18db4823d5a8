/*
 * Gives a microsecond count from a clock that never runs backwards, and converts microseconds to
 * seconds.
 */
#include "time_count.h"

#include <chrono>

int64_t time_count() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

float seconds_of(int64_t micros) {
    // Multiplied in double, because a float would round large counts before scaling.
    return static_cast<float>(static_cast<double>(micros) * 0.000001);
}
