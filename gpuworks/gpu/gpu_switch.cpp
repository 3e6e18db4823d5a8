/*
 * Decides once per process whether GPU work is off, from the largest texture side the context
 * allows, and keeps that answer for all threads.
 */
#include "gpu_switch.h"

#include <GL/gl.h>

#include <atomic>

#include "gl_test_hooks.h"

namespace gpu {
namespace {

constexpr int kUndetermined = -1;
// A side of 4096 still enables the GPU; 2048 disables it.
constexpr GLint kSmallestEnabledSide = 4096;

std::atomic<int> gpuSwitch{kUndetermined};

}  // namespace

int isGpuDisabled() {
    int value = gpuSwitch.load(std::memory_order_acquire);
    if (value != kUndetermined) return value;
    GLint largestSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestSide);
    // Without a current context the query leaves the value alone.
    if (largestSide <= 0) throw "isGpuDisabled: no GL context is current on this thread";
    int determined = largestSide < kSmallestEnabledSide ? 1 : 0;
    int expected = kUndetermined;
    // The first writer wins, and the reload below returns its value, so racing threads agree.
    gpuSwitch.compare_exchange_strong(expected, determined);
    return gpuSwitch.load(std::memory_order_acquire);
}

// Has to run before the first successful isGpuDisabled; a second call throws as well.
void forceGpuSwitch(int disabled) {
    int expected = kUndetermined;
    if (!gpuSwitch.compare_exchange_strong(expected, disabled != 0 ? 1 : 0))
        throw "forceGpuSwitch: the no-GPU switch is determined already";
}

}  // namespace gpu
