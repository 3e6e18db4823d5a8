#pragma once

#include <cmath>

#include "vectors.h"

// The placeholders of the common tables (bigPointTable, bigCamTable;
// conventions of camRecord.h): a track or image without a position holds the
// unknown entry after the tracks are gathered and the reset entry after a
// slice finalisation. Entries at norm kFarEntry or more take no part in the
// fits; frame changes still move them.
constexpr double kUnknownEntry = 1e12;
constexpr double kResetEntry = 1e16;
constexpr double kFarEntry = 1000.0;

inline Point3d resetEntry() { return Point3d{kResetEntry, kResetEntry, kResetEntry}; }

// The entry's norm is below kFarEntry (NaN is not).
inline bool isNearEntry(const Point3d& p) {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < kFarEntry;
}
