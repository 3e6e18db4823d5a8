/*
 * Keeps a file-wide count of live instances and stamps it on each item, beside a tally that the
 * item itself carries.
 */
#include "TestCpu.h"

#include "cNameSpace.h"

namespace {
int alive = 0;
}  // namespace

TestCpu::TestCpu() { ++alive; }

TestCpu::~TestCpu() { --alive; }

void TestCpu::put(psv& item) {
    psv seen;
    int count = item.find("cpuSeen", seen) ? seen.rInt() + 1 : 1;
    item.remove("cpuSeen", false);
    item.declare("cpuSeen", count, true);
    item.remove("cpuAlive", false);
    item.declare("cpuAlive", alive, true);
}
