#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "neighbour_pairs.h"
#include "position_grid.h"

// One observation of a track in one frame of the window.
struct NeigPoint {
    float x = 0;
    float y = 0;
    int32_t count = 0;   // frames of the track up to and including this one
    int32_t handle = 0;  // the track's handle, the slot that holds the point
    int32_t btouch = 0;  // 1: the track's last point; anything else is carried
    int32_t mask = 0;
    // Its neighbours in the list storage of its table: handles of
    // neighbouring long tracks, set in the middle frame.
    int32_t listBegin = 0;
    int32_t listSize = 0;
    // Its list is the one the neighbour search of its frame gave, under the
    // handle it had then.
    bool listFromSearch = false;
};

// A run of handles.
struct HandleSpan {
    const int32_t* first;
    const int32_t* last;
    const int32_t* begin() const { return first; }
    const int32_t* end() const { return last; }
};

// A point of an incoming "nsdata" record, already checked: 0 <= hash < 100000
// and a finite position.
struct IncomingPoint {
    float x = 0;
    float y = 0;
    int32_t hash = 0;
    int32_t btouch = 0;
    int32_t mask = 0;
};

// The points of one frame by handle: `slot` names, per handle, the point in
// `points` that the handle owns, or -1. Points released or overwritten stay
// in `points` until the table is cleared; slot[h] = i implies
// points[i].handle = h. `held` has one bit per handle, set where slot >= 0,
// so the occupied handles are found without walking every slot. The points'
// neighbour lists lie in one store, each list one run.
class FrameTable {
public:
    FrameTable();
    NeigPoint* at(int32_t handle) {
        const int32_t i = slot[handle];
        return i < 0 ? nullptr : &points[i];
    }
    // Puts `point` without its neighbours under `handle` (its handle field
    // set), replacing any.
    NeigPoint& put(int32_t handle, const NeigPoint& point);
    // The same with the neighbours of `point`, a point of `from`.
    NeigPoint& putCopy(int32_t handle, const NeigPoint& point, const FrameTable& from);
    // The neighbours of `p`, a point of this table.
    HandleSpan neighbours(const NeigPoint& p) const {
        const int32_t* first = lists.data() + p.listBegin;
        return {first, first + p.listSize};
    }
    // Lengthens the list of `p`, a point of this table, by `count` handles
    // and gives where they are to be written.
    int32_t* extendNeighbours(NeigPoint& p, int32_t count);
    // Lengthens the list of each point owners[i] of this table by the
    // handles found.indices[found.start[i]] .. [found.start[i + 1]], as
    // extendNeighbours would. May take found's storage: found.indices is
    // left unspecified.
    void takeFound(const std::vector<NeigPoint*>& owners, NeighbourSearch::Lists& found);
    void release(int32_t handle) {
        slot[handle] = -1;
        clearBit(handle);
    }
    // The point of `from` goes to `to`, which holds none.
    void move(int32_t from, int32_t to);
    // The handles that hold a point, ascending.
    std::vector<int32_t> occupied() const;
    // Calls f with each point a handle holds, in storage order.
    template <class F>
    void forEachPoint(F f) const {
        for (size_t i = 0; i < points.size(); ++i)
            if (slot[points[i].handle] == static_cast<int32_t>(i)) f(points[i]);
    }
    void clear();

    std::string fileName;

private:
    void setBit(int32_t handle) { held[handle >> 6] |= uint64_t{1} << (handle & 63); }
    void clearBit(int32_t handle) { held[handle >> 6] &= ~(uint64_t{1} << (handle & 63)); }

    std::vector<int32_t> slot;
    std::vector<NeigPoint> points;
    std::vector<uint64_t> held;
    std::vector<int32_t> lists;
};

// The track window of "cneig": the last `hist` frames (table 0 the newest),
// the map from incoming track numbers ("hash") to the step's own handles
// 0 .. 99999 and the pool of free handles (taken and returned at the front).
// Per data item: ingest the newest record, then emit the oldest frame, which
// joins broken tracks into exit tracks, selects the long tracks and moves the
// window by one frame. One thread at a time.
class NeigWindow {
public:
    static constexpr int32_t kHandles = 100000;

    struct Settings {
        int hist = 10;
        int width = 0;   // of the neighbour grid
        int height = 0;
        bool verbose = false;
    };
    // An emitted point: position, handle, btouch and mask.
    struct Emitted {
        std::string fileName;
        std::vector<NeigPoint> points;  // without neighbours, ascending handle
    };

    explicit NeigWindow(const Settings& settings);

    // Takes the points into frame table 0 and sets the neighbour lists of the
    // middle frame. Returns the number of new tracks dropped for want of a
    // free handle.
    int ingest(const std::vector<IncomingPoint>& points, const std::string& fileName);
    // Joins, selects and removes the oldest frame; the window moves by one.
    Emitted emit();

    int32_t numRestored() const { return restored; }

private:
    FrameTable& table(int k) { return tables[(newest + k) % settings.hist]; }
    int middle() const { return settings.hist / 2; }
    void setMiddleNeighbours();
    std::vector<int32_t> exitPoints();
    // The best candidate to join into the exit point whose oldest point is
    // e0, or -1: the neighbours of its neighbours in the middle frame, scored
    // by their consistent common neighbours; `score` is the best score.
    int32_t bestCandidate(const NeigPoint& e0, int& score);
    // Whether a joinable point could agree with a neighbour of the exit
    // point at e0 found in nbShared; when none can, no candidate scores.
    bool joinableNearShared();
    // The neighbours in the middle frame of the neighbours of e0.
    int countCandidates(const NeigPoint& e0);
    struct EligibleList {
        uint32_t generation = 0;
        int32_t begin = 0, end = 0;  // in eligibleArena
    };
    // A candidate with its middle position.
    struct EligibleNeighbour {
        int32_t handle;
        float x, y;
        bool listFromSearch;
    };
    // The score of candidate c counted over its own list.
    int scoreByList(const EligibleNeighbour& c);
    // The marked candidates among the neighbours of n, a handle with a
    // middle point, made once per emit and again after each join.
    const EligibleList& eligibleNeighbours(int32_t n);
    void forgetEligibleLists();
    // Marks the handle a candidate for joins when it has a point in the
    // middle frame and none before the oldest; markCandidates marks every
    // handle of the middle frame and makes their eligible lists,
    // unmarkCandidates clears what was marked.
    void markCandidate(int32_t handle);
    void markCandidates();
    void unmarkCandidates();
    void join(int32_t E, int32_t B);
    // Every hash mapped to `from` is mapped to `to`.
    void remapHashes(int32_t from, int32_t to);
    void printJoinTable(int32_t E, int32_t B);
    void takeHandle(int32_t handle);
    void returnHandle(int32_t handle);

    Settings settings;
    std::vector<FrameTable> tables;
    // Scratch of setMiddleNeighbours: the long tracks of the middle frame,
    // their points and positions, and their neighbour lists by place.
    std::vector<int32_t> selected;
    std::vector<NeigPoint*> selectedPoints;
    std::vector<float> coords;
    NeighbourSearch neighbourSearch;
    NeighbourSearch::Lists neighbourLists;
    int newest = 0;
    std::vector<int32_t> hashToHandle;
    std::deque<int32_t> freeHandles;
    std::vector<uint8_t> inUse;  // per handle: taken from freeHandles
    // Per handle: the hash it was taken for, and how many hashes map to it.
    std::vector<int32_t> firstHash;
    std::vector<int32_t> mappedHashes;
    int32_t restored = 0;
    // Scratch of bestCandidate: a neighbour of the exit point with its middle
    // point and, when it has a point in the oldest and the middle frame, the
    // exit point's offset from the oldest, the middle position and how often
    // it occurs among them (else 0).
    struct SharedNeighbour {
        float dx0 = 0, dy0 = 0, xm = 0, ym = 0;
        int32_t weight = 0;
        int32_t handle = -1;
        bool inMiddle = false;
    };
    std::vector<SharedNeighbour> nbShared;  // entry 0: not a neighbour
    // Per handle: its place in nbShared, 0 between calls.
    std::vector<int32_t> nbEntry;
    // Per handle: the call of bestCandidate that last saw it and its score
    // there; and whether it may be joined (set during emit).
    struct CandidateMark {
        uint32_t stamp = 0;
        int32_t agreeing = 0;
    };
    std::vector<CandidateMark> marks;
    std::vector<uint8_t> joinable;
    // Per marked handle: its middle point when it was marked (a join
    // marks its two handles again).
    std::vector<EligibleNeighbour> candidatePoints;
    // The positions of candidatePoints marked joinable in this emit.
    PositionGrid joinablePositions;
    std::vector<PositionGrid::Position> joinableScratch;
    // Scratch of joinableNearShared: where each counted neighbour would
    // put a candidate it agrees with, and how far from it.
    struct SharedBox {
        double x, y, r;
    };
    std::vector<SharedBox> sharedBoxes;
    // Per handle marked in this emit (round `markRound`): its points in the
    // middle and the oldest frame when it was marked and, when it has a
    // middle point, its eligible neighbours, valid while their generation
    // is listGeneration.
    struct MarkedPoints {
        float xm = 0, ym = 0, x0 = 0, y0 = 0;
        uint32_t round = 0;
        bool inMiddle = false, inOldest = false, listFromSearch = false;
        EligibleList eligible;
    };
    std::vector<MarkedPoints> markedPoints;
    uint32_t markRound = 0;
    std::vector<int32_t> candidates;  // of one call: places in eligibleArena
    std::vector<int32_t> markedHandles;
    uint32_t stamp = 0;
    std::vector<EligibleNeighbour> eligibleArena;
    std::vector<int32_t> eligibleHandles;  // scratch of eligibleNeighbours
    uint32_t listGeneration = 0;
};
