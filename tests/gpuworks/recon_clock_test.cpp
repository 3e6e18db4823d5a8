// The clock of the core's shuffles: RECON_CLOCK fixes it for the process
// (read at the first use, so this program sets it before anything reads the
// clock), and a clock a test installs takes its place.
#include "recon_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int64_t installed() { return 42; }

TEST(ReconClock, TheEnvironmentFixesTheClockAndAnInstalledClockComesFirst) {
    ASSERT_EQ(setenv("RECON_CLOCK", "1700000000000123", 1), 0);
    EXPECT_EQ(reconMicroseconds(), 1700000000000123);
    EXPECT_EQ(reconMicroseconds(), 1700000000000123) << "the same value at every use";
    setReconClock(installed);
    EXPECT_EQ(reconMicroseconds(), 42);
    setReconClock(nullptr);
    EXPECT_EQ(reconMicroseconds(), 1700000000000123);
    unsetenv("RECON_CLOCK");
    EXPECT_EQ(reconMicroseconds(), 1700000000000123) << "fixed for the process";
}

}  // namespace
