#include <atomic>

#include "ConsoleLine.h"
#include "gl_api.h"
#include "gl_entry_cells.h"
#include "gl_resolver.h"
#include "gpu_switch.h"

namespace gpu {
namespace {

enum EntryIndex {
#define GL_ENTRY(guarded, Result, name, params, args) entry_##name,
#include "gl_entry_points.def"
#undef GL_ENTRY
    kEntryCount
};

std::atomic<void*> cells[kEntryCount];

// The address of the entry point, resolved on first use; null (after the
// "notFound" line) when the resolver has none.
void* resolved(EntryIndex index, const char* name) {
    void* address = cells[index].load(std::memory_order_acquire);
    if (address != nullptr) return address;
    address = resolveEntryPoint(name);
    if (address == nullptr) {
        ConsoleLine() << name << "notFound\n";
        return nullptr;
    }
    cells[index].store(address, std::memory_order_release);
    return address;
}

// What a wrapper gives when it does nothing: 0, null or nothing.
template <class Result>
Result nothing() {
    return Result();
}

}  // namespace

void forgetEntryPoints() {
    for (std::atomic<void*>& cell : cells) cell.store(nullptr, std::memory_order_release);
}

int entryPointCount() { return kEntryCount; }

#define GL_ENTRY(guarded, Result, name, params, args)                              \
    Result name params {                                                           \
        if (guarded && isGpuDisabled() == 1) return nothing<Result>();             \
        using Function = Result(APIENTRY*) params;                                 \
        auto function = reinterpret_cast<Function>(resolved(entry_##name, #name)); \
        if (function == nullptr) return nothing<Result>();                         \
        return function args;                                                      \
    }
#include "gl_entry_points.def"
#undef GL_ENTRY

}  // namespace gpu
