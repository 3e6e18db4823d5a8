#include <unistd.h>

#include <memory>
#include <mutex>

#include "GpuContext.h"
#include "err.h"
#include "handles.h"

namespace {

constexpr int kNewestKey = 0;

// Keys of threads are negative, apart from key 0 and the positive keys of
// other GPU objects; the kernel's thread id is the same in every library.
int thread_key() { return -static_cast<int>(gettid()); }

// Pairs each look-up of key 0 with its change, within this library.
std::mutex registryMutex;

GpuContext* stored(int key) {
    void* object = getGPUA(key);
    if (object == nullptr) remGPUA(key);
    return static_cast<GpuContext*>(object);
}

}  // namespace

GpuContext* createGPU() {
    auto context = std::make_unique<GpuContext>();
    std::lock_guard<std::mutex> lock(registryMutex);
    context->ownerKey = thread_key();
    setGPUA(context.get(), context->ownerKey);
    setGPUA(context.get(), kNewestKey);
    return context.release();
}

GpuContext* getGPU() { return stored(thread_key()); }

GpuContext& requireGPU() {
    GpuContext* context = getGPU();
    if (context == nullptr) err("%s", "getGPU(): no GPU context on this thread");
    return *context;
}

void destroyGPU(GpuContext* context) {
    if (context == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (stored(context->ownerKey) == context) remGPUA(context->ownerKey);
        if (stored(kNewestKey) == context) remGPUA(kNewestKey);
    }
    delete context;
}

void destroyGPU() { destroyGPU(getGPU()); }
