#pragma once

class reconData;

// The bundle adjustment that iterate calls between its two opening rankings.
// The reconstruction run installs its adjuster here; unset (null, the
// default) bundleAdjust does nothing. Installed on the step's thread while
// no iteration runs.
using BundleAdjuster = void (*)(reconData& state);
void setBundleAdjuster(BundleAdjuster adjuster);
void bundleAdjust(reconData& state);
