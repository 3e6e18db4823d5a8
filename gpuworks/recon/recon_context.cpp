/*
 * Holds the process-wide record pointers, parameter block and debug switch; reading the parameters
 * while the installed block is empty throws.
 */
#include "recon_context.h"

#include <atomic>

#include "geometry_debug.h"

reconData* pointRef = nullptr;
pointCloudResult* cloudResults = nullptr;

namespace {
psv installedParams;
std::atomic<int> debugMode{0};
}  // namespace

void setReconParams(const psv& params) { installedParams = params; }

const psv& reconParams() {
    if (installedParams.type() == Empty) throw "reconParams: no parameters installed";
    return installedParams;
}

void setDebugMode(int mode) {
    debugMode.store(mode);
    // Passes the getter, not the value, so later changes are seen too.
    setGeometryDebugQuery(&getDebugMode);
}

int getDebugMode() { return debugMode.load(); }
