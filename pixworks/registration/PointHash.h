#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "NsPointEntry.h"

class psv;

// The point tracks of the last four frames and the source of each frame's
// point record "nsdata". Four tables of kSlots entries, table 0 the newest
// frame, table 3 the oldest; slot s belongs to the same track in every table
// and is the track's number in the records. A slot is free (in freeHandles,
// slotFree 1) or in use by one track, which has exactly one entry of btouch 1
// (its newest point) among the tables.
//
// Per frame the owner calls exchangeNsData (emit table 3, free ended tracks,
// shift), fills `chains` for the newest frame and calls buildCellTable.
// The tables are rotated, not copied, on the shift. One thread at a time.
// A store found out of step prints its diagnostic lines and throws
// TrackStoreBroken.
class PointHash {
public:
    static constexpr int kSlots = 50000;
    static constexpr int kFrames = 4;

    PointHash(bool withAttr, int32_t width, int32_t height);

    // Entry `slot` of table `frame` (0 newest .. 3 oldest); unchecked.
    NsPointEntry& entry(int frame, int slot) { return tables[tableBlock(frame) + slot]; }
    const NsPointEntry& entry(int frame, int slot) const { return tables[tableBlock(frame) + slot]; }

    // Emits the oldest frame into `item` as its "nsdata" (replacing one it
    // has), frees the tracks that end there and shifts the frames by one;
    // `count` vertices are about to be placed in the new newest frame
    // (indexToHash[0] gets that many -1). Throws "MustBe pnt " before anything
    // changes when the item holds no struct.
    void exchangeNsData(psv& item, int count);

    // Places the chains of the newest frame on tracks: by votes of their
    // partners' slots (most votes, lowest slot on ties, earliest chain wins a
    // slot), else a new track when the vertex has a partner in the frame
    // before. Points missing between a track's frames are filled in. Every
    // link in `chains` must index its frame's indexToHash list. A vertex
    // needing a new track when every slot is in use gets none; their count is
    // printed once per call.
    void buildCellTable();

    int32_t W;
    int32_t H;
    bool withAttr;
    // 0: the current item's file name; k + 1: the file of table k's frame.
    std::string fileNames[5];
    // Per frame of table k: the slot of its vertex v, -1 for none.
    std::vector<int32_t> indexToHash[kFrames];
    std::deque<uint32_t> freeHandles;
    std::vector<int32_t> slotFree;
    std::vector<PointChain> chains;

private:
    size_t tableBlock(int frame) const { return static_cast<size_t>((newest + frame) % kFrames) * kSlots; }
    // The points of table 3 that go out, freeing the slots of ended tracks.
    std::vector<NsPointEntry> takeOldest();
    void shiftFrames(const std::vector<NsPointEntry>& emitted, int count);
    // Puts the chain's vertex on slot s, filling the track's missing points.
    void place(int slot, const NsPointEntry& vertex);
    // Every chain's links index their frames' lists (record 0 a vertex).
    void requireLinks() const;

    std::vector<NsPointEntry> tables;
    // Block of table 0; table k is block (newest + k) % 4.
    int newest = 0;
    // Scratch of buildCellTable, one cell per slot.
    std::vector<int32_t> cellChain;
    std::vector<int32_t> cellVotes;
};
