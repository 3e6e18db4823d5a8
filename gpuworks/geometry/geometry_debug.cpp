/*
 * Routes the debug switch through a query held in an atomic pointer, null until one is installed.
 */
#include "geometry_debug.h"

#include <atomic>

namespace {
std::atomic<DebugModeQuery> installedQuery{nullptr};
}  // namespace

void setGeometryDebugQuery(DebugModeQuery query) { installedQuery.store(query); }

int geometryDebugMode() {
    // Loaded once, so the null test and the call see the same pointer.
    const DebugModeQuery query = installedQuery.load();
    return query ? query() : 0;
}
