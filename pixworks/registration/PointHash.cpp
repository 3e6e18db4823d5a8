/*
 * Carries point tracks through a sliding window of four frames and ties each new frame's vertices
 * to them. A frame takes two calls: exchangeNsData writes out the oldest table, releases ended
 * tracks and rotates the window, then buildCellTable lets the chains vote for slots and stores the
 * winners through place. indexToHash connects the frames, since votes look up the slots recorded
 * there by earlier calls. freeHandles and slotFree describe the same set of slots and must change
 * together.
 */
#include "PointHash.h"

#include <string>

#include "TrackStoreBroken.h"
#include "nsdata_record.h"
#include "psv.h"
#include "trace_line.h"

namespace {

// A link that does not index its frame's index table (-1 allowed from
// `lowest` -1).
void requireLink(const std::vector<int32_t>& table, int32_t link, int32_t lowest) {
    if (link < lowest || link >= static_cast<int32_t>(table.size())) {
        trace_line(std::to_string(link), "chain link");
        trace_line(std::to_string(table.size()), "indexToHash.size()");
        throw TrackStoreBroken{"point hash: a chain links a vertex outside its frame's index table"};
    }
}

}  // namespace

PointHash::PointHash(bool withAttr, int32_t width, int32_t height)
    : W(width), H(height), withAttr(withAttr), slotFree(kSlots, 1), tables(static_cast<size_t>(kFrames) * kSlots) {
    // Queued in ascending order, so a new store hands out slot 0 first.
    for (uint32_t s = 0; s < static_cast<uint32_t>(kSlots); ++s) freeHandles.push_back(s);
}

std::vector<NsPointEntry> PointHash::takeOldest() {
    std::vector<NsPointEntry> emitted;
    for (int s = 0; s < kSlots; ++s) {
        const NsPointEntry& e = entry(3, s);
        if (e.btouch == 0) continue;
        if (slotFree[s] != 0) {
            trace_line(std::to_string(s), "hash");
            trace_line(std::to_string(e.btouch), "entry.btouch");
            throw TrackStoreBroken{"point hash: a free slot holds a point"};
        }
        emitted.push_back(e);
        emitted.back().hash = s;
        // A btouch of 2 means a newer table still holds the track, so its point is emitted but the
        // slot stays in use.
        if (e.btouch != 1) continue;
        // The slot is about to be reused; a point left in a newer table would be taken for part of
        // the next track.
        for (int h = 0; h < 3; ++h) {
            if (entry(h, s).btouch != 0) {
                trace_line(std::to_string(entry(h, s).btouch), "table[h][hash].btouch");
                throw TrackStoreBroken{"point hash: an ended track has a later point"};
            }
        }
        slotFree[s] = 1;
        // Freed slots go to the front and are reused before untouched ones. The scan is ascending,
        // so after slots 3 and 7 are freed, 7 is handed out first.
        freeHandles.push_front(static_cast<uint32_t>(s));
    }
    return emitted;
}

void PointHash::exchangeNsData(psv& item, int count) {
    if (item.type() != Struct) throw "MustBe pnt ";
    std::vector<NsPointEntry> emitted = takeOldest();
    // fileNames[4] names the frame being emitted, so this must come before shiftFrames, which
    // overwrites it.
    putNsData(item, NsDataFrame{W, H, fileNames[4], withAttr}, emitted);
    shiftFrames(emitted, count);
}

void PointHash::shiftFrames(const std::vector<NsPointEntry>& emitted, int count) {
    // The block of table 3 becomes table 0; only the slots that held points
    // need clearing.
    newest = (newest + kFrames - 1) % kFrames;
    for (const NsPointEntry& e : emitted) entry(0, e.hash) = NsPointEntry();
    // Runs from the oldest name down so that none is overwritten before it has moved. Name 0 is
    // copied afterwards, not moved, because it stays in place unless count is 0.
    for (int k = 4; k > 1; --k) fileNames[k] = std::move(fileNames[k - 1]);
    fileNames[1] = fileNames[0];
    if (count == 0) fileNames[0].clear();
    for (int k = kFrames - 1; k > 0; --k) indexToHash[k] = std::move(indexToHash[k - 1]);
    indexToHash[0].assign(count > 0 ? count : 0, -1);
}

void PointHash::place(int slot, const NsPointEntry& vertex) {
    // The three flags are read before any write, because the code below sets btouch in all four
    // tables and would hide which points were really missing.
    const bool b1 = entry(1, slot).btouch != 0;
    const bool b2 = entry(2, slot).btouch != 0;
    const bool b3 = entry(3, slot).btouch != 0;
    indexToHash[0][vertex.link] = slot;
    NsPointEntry& e0 = entry(0, slot);
    NsPointEntry& e1 = entry(1, slot);
    NsPointEntry& e2 = entry(2, slot);
    NsPointEntry& e3 = entry(3, slot);
    e0 = vertex;
    e0.btouch = 1;
    if (!b1) {
        e1 = vertex;
        if (b2) {
            e1.x = (e0.x + e2.x) * 0.5f;
            e1.y = (e0.y + e2.y) * 0.5f;
        } else if (b3) {
            // With only tables 0 and 3 known, the gap is split evenly: x = 9 in table 0 and 0 in
            // table 3 give 6 here, and table 2 below then takes the midpoint 3. Table 1 must
            // therefore be filled before table 2.
            e1.x = 0.6666667f * e0.x + 0.33333334f * e3.x;
            e1.y = 0.6666667f * e0.y + 0.33333334f * e3.y;
        }
    }
    e1.btouch = 2;
    if (!b2) {
        e2 = vertex;
        if (b3) {
            e2.x = (e3.x + e1.x) * 0.5f;
            e2.y = (e3.y + e1.y) * 0.5f;
        }
    }
    e2.btouch = 2;
    // Nothing older exists to interpolate from, so the vertex is copied with its own position.
    if (!b3) e3 = vertex;
    e3.btouch = 2;
}

void PointHash::requireLinks() const {
    for (const PointChain& chain : chains) {
        requireLink(indexToHash[0], chain[0].link, 0);
        for (int k = 1; k < kFrames; ++k) requireLink(indexToHash[k], chain[k].link, -1);
    }
}

void PointHash::buildCellTable() {
    // Checked before any table changes, because the links are used below as unchecked indices.
    requireLinks();
    cellChain.assign(kSlots, -1);
    cellVotes.assign(kSlots, 0);
    const int chainCount = static_cast<int>(chains.size());
    for (int c = 0; c < chainCount; ++c) {
        int32_t voted[3];
        int n = 0;
        for (int k = 1; k < kFrames; ++k) {
            const int32_t link = chains[c][k].link;
            if (link == -1) continue;
            const int32_t s = indexToHash[k][link];
            if (s != -1) voted[n++] = s;
        }
        int32_t bestSlot = -1;
        int bestCount = 0;
        for (int i = 0; i < n; ++i) {
            int votes = 0;
            for (int j = 0; j < n; ++j) votes += voted[j] == voted[i] ? 1 : 0;
            // Slots voted {7, 4, 4} choose 4 with two votes; {9, 5} tie at one vote each and the
            // lower slot 5 wins.
            if (votes > bestCount || (votes == bestCount && voted[i] < bestSlot)) {
                bestSlot = voted[i];
                bestCount = votes;
            }
        }
        // The strict comparison leaves a slot with the earlier chain on equal votes, while a later
        // chain with more votes takes it over. The loser does not try its second choice; it can
        // only get a new track below.
        if (bestSlot >= 0 && cellVotes[bestSlot] < bestCount) {
            cellChain[bestSlot] = c;
            cellVotes[bestSlot] = bestCount;
        }
    }

    // Placing waits until all chains have voted, since a slot's winner can change up to the last
    // one.
    std::vector<char> placed(chainCount, 0);
    for (int s = 0; s < kSlots; ++s) {
        const int32_t c = cellChain[s];
        if (c < 0) continue;
        place(s, chains[c][0]);
        placed[c] = 1;
    }

    int withoutTrack = 0;
    for (int c = 0; c < chainCount; ++c) {
        // A vertex with no partner in the previous frame starts no track, and its indexToHash
        // entry stays -1.
        if (placed[c] != 0 || chains[c][1].link == -1) continue;
        if (freeHandles.empty()) {
            ++withoutTrack;
            continue;
        }
        const int32_t s = static_cast<int32_t>(freeHandles.front());
        freeHandles.pop_front();
        slotFree[s] = 0;
        const NsPointEntry& vertex = chains[c][0];
        // Only table 0 is written for a new track; place fills the older tables if a later frame
        // continues it.
        entry(0, s) = vertex;
        entry(0, s).btouch = 1;
        indexToHash[0][vertex.link] = s;
    }
    if (withoutTrack > 0) trace_line(std::to_string(withoutTrack), "\"freeHandles.empty()\": vertices left without a track");
}
