#include "recon_clock.h"

#include <atomic>
#include <chrono>

namespace {

int64_t wallClock() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<MicrosecondClock> installedClock{nullptr};

}  // namespace

void setReconClock(MicrosecondClock clock) { installedClock.store(clock); }

int64_t reconMicroseconds() {
    const MicrosecondClock clock = installedClock.load();
    return clock != nullptr ? clock() : wallClock();
}
