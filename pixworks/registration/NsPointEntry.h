#pragma once

#include <array>
#include <cstdint>

// One point of a track in one frame of the point hash, and one record of a
// chain (a newest-frame vertex and its partners in the three older frames).
// A cleared entry has position 0, mask and second word 0, hash and link -1,
// btouch 0; its attr values are never read.
struct NsPointEntry {
    float x = 0.0f;
    float y = 0.0f;
    // First 32-bit word of the corner's attribute record.
    int32_t mask = 0;
    // Second word of that record: carried along, never emitted.
    uint32_t secondWord = 0;
    // The corner's 12 descriptor values.
    float attr[12] = {};
    int32_t hash = -1;
    // 0: no point of the track in this frame; 1: the track's newest point;
    // 2: the track has a point in a later frame.
    int32_t btouch = 0;
    // In a table: the chain the entry was taken from. In a chain record: the
    // vertex index in its own frame, -1 for none.
    int32_t link = -1;
};

// Record k of a chain belongs to the frame of table k; record 0 is the vertex
// itself.
using PointChain = std::array<NsPointEntry, 4>;
