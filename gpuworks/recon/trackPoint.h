#pragma once

#include <cstdint>

// One observation of a track in one image (see camRecord.h for the image
// conventions). x is the image column as the registration record gives it,
// y the row counted from the bottom: (H - 1) - the record's row. xCopy and
// yCopy keep the values stored when the observation was added; only the
// pixel refinement moves x and y. An x of -2000 or less means the image does
// not show the point.
struct trackPoint {
    float x = 0.0f;
    float y = 0.0f;
    float xCopy = 0.0f;
    float yCopy = 0.0f;
    // Index of the track in reconData::vtable.
    int32_t track = 0;
};

// The x (and y) of an observation that marks an image without the point.
constexpr float kNotSeenMarker = -2000.0f;

// The point was seen in the observation's image.
inline bool isSeen(const trackPoint& p) { return p.x > kNotSeenMarker; }
