/*
 * Supplies the time from the first source that applies: an installed clock, the value of
 * RECON_CLOCK, or the system clock.
 */
#include "recon_clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

int64_t wallClock() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// RECON_CLOCK, a whole number of microseconds, fixes the clock for a run;
// anything else leaves the wall clock.
bool fixedClock(int64_t& value) {
    const char* text = std::getenv("RECON_CLOCK");
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // look like a failed parse.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    value = parsed;
    return true;
}

std::atomic<MicrosecondClock> installedClock{nullptr};

}  // namespace

void setReconClock(MicrosecondClock clock) { installedClock.store(clock); }

int64_t reconMicroseconds() {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // stores a new one.
    const MicrosecondClock clock = installedClock.load();
    if (clock != nullptr) return clock();
    static int64_t fixed = 0;
    // The environment is read once, on the first call that finds no installed clock; this
    // initialisation also fills fixed.
    static const bool isFixed = fixedClock(fixed);
    return isFixed ? fixed : wallClock();
}
