/*
 * Holds the adjuster in one process-wide atomic, loaded once per call so the null test and the
 * call use the same pointer.
 */
#include "bundle_adjust_hook.h"

#include <atomic>

namespace {
std::atomic<BundleAdjuster> installedAdjuster{nullptr};
}  // namespace

void setBundleAdjuster(BundleAdjuster adjuster) { installedAdjuster.store(adjuster); }

void bundleAdjust(reconData& state) {
    const BundleAdjuster adjuster = installedAdjuster.load();
    if (adjuster != nullptr) adjuster(state);
}
