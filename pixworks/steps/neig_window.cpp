#include "neig_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "ConsoleLine.h"
#include "invariant.h"
#include "print_mask.h"
#include "trace_line.h"

namespace {

constexpr float kMostOffset = 4.0f;
constexpr float kMostOffsetSquared = kMostOffset * kMostOffset;
constexpr int kLeastScore = 2;  // a candidate needs more consistent common neighbours

void countLine(size_t value, const char* tag) { trace_line(std::to_string(value), tag); }

NeigPoint withoutNeighbours(const NeigPoint& p) {
    NeigPoint copy = p;
    copy.listBegin = 0;
    copy.listSize = 0;
    return copy;
}

}  // namespace

FrameTable::FrameTable() : slot(NeigWindow::kHandles, -1), held((NeigWindow::kHandles + 63) / 64, 0) {}

NeigPoint& FrameTable::put(int32_t handle, const NeigPoint& point) {
    slot[handle] = static_cast<int32_t>(points.size());
    setBit(handle);
    points.push_back(point);
    NeigPoint& stored = points.back();
    stored.handle = handle;
    stored.listBegin = 0;
    stored.listSize = 0;
    stored.listFromSearch = false;
    return stored;
}

NeigPoint& FrameTable::putCopy(int32_t handle, const NeigPoint& point, const FrameTable& from) {
    const int32_t begin = point.listBegin, size = point.listSize;
    NeigPoint& stored = put(handle, point);
    if (size > 0) {
        int32_t* to = extendNeighbours(stored, size);
        const int32_t* source = from.lists.data() + begin;
        std::copy(source, source + size, to);
    }
    return stored;
}

int32_t* FrameTable::extendNeighbours(NeigPoint& p, int32_t count) {
    const int32_t end = static_cast<int32_t>(lists.size());
    if (p.listSize == 0) {
        p.listBegin = end;
        lists.resize(static_cast<size_t>(end) + count);
    } else if (p.listBegin + p.listSize == end) {
        lists.resize(static_cast<size_t>(end) + count);
    } else {
        // The list moves to the end so that it stays one run.
        lists.resize(static_cast<size_t>(end) + p.listSize + count);
        std::copy(lists.begin() + p.listBegin, lists.begin() + p.listBegin + p.listSize, lists.begin() + end);
        p.listBegin = end;
    }
    int32_t* to = lists.data() + p.listBegin + p.listSize;
    p.listSize += count;
    return to;
}

void FrameTable::takeFound(const std::vector<NeigPoint*>& owners, NeighbourSearch::Lists& found) {
    // All found lists lie in one run at the end; a point that holds a list
    // already has it moved behind its own.
    const size_t base = lists.size();
    if (base == 0) {
        lists.swap(found.indices);
    } else {
        lists.insert(lists.end(), found.indices.begin(), found.indices.end());
    }
    for (size_t i = 0; i < owners.size(); ++i) {
        const int32_t begin = found.start[i], size = found.start[i + 1] - begin;
        if (size == 0) continue;
        NeigPoint& p = *owners[i];
        if (p.listSize == 0) {
            p.listBegin = static_cast<int32_t>(base) + begin;
            p.listSize = size;
        } else {
            int32_t* own = extendNeighbours(p, size);
            std::copy(lists.begin() + base + begin, lists.begin() + base + begin + size, own);
        }
    }
}

void FrameTable::move(int32_t from, int32_t to) {
    const int32_t i = slot[from];
    INVARIANT(i >= 0 && slot[to] < 0);
    slot[to] = i;
    slot[from] = -1;
    setBit(to);
    clearBit(from);
    points[i].handle = to;
    points[i].listFromSearch = false;
}

std::vector<int32_t> FrameTable::occupied() const {
    std::vector<int32_t> handles;
    handles.reserve(points.size());
    for (size_t w = 0; w < held.size(); ++w) {
        for (uint64_t bits = held[w]; bits != 0; bits &= bits - 1)
            handles.push_back(static_cast<int32_t>(w * 64 + __builtin_ctzll(bits)));
    }
    return handles;
}

void FrameTable::clear() {
    for (const NeigPoint& p : points) {
        slot[p.handle] = -1;
        clearBit(p.handle);
    }
    points.clear();
    lists.clear();
}

NeigWindow::NeigWindow(const Settings& settings)
    : settings(settings),
      tables(settings.hist),
      hashToHandle(kHandles, -1),
      freeHandles(kHandles),
      inUse(kHandles, 0),
      firstHash(kHandles, -1),
      mappedHashes(kHandles, 0),
      nbShared(1),
      nbEntry(kHandles, 0),
      marks(kHandles),
      joinable(kHandles, 0),
      candidatePoints(kHandles),
      markedPoints(kHandles) {
    INVARIANT(settings.hist >= 3);
    std::iota(freeHandles.begin(), freeHandles.end(), 0);
}

void NeigWindow::takeHandle(int32_t handle) { inUse[handle] = 1; }

void NeigWindow::returnHandle(int32_t handle) {
    if (!inUse[handle]) return;  // never twice in the pool
    inUse[handle] = 0;
    freeHandles.push_front(handle);
}

int NeigWindow::ingest(const std::vector<IncomingPoint>& points, const std::string& fileName) {
    FrameTable& newestTable = table(0);
    FrameTable& before = table(1);
    newestTable.fileName = fileName;
    int dropped = 0;
    for (const IncomingPoint& in : points) {
        NeigPoint point;
        point.x = in.x;
        point.y = in.y;
        point.count = 1;
        point.btouch = in.btouch;
        point.mask = in.mask;
        int32_t& handle = hashToHandle[in.hash];
        if (handle < 0) {
            if (freeHandles.empty()) {
                ++dropped;
                continue;
            }
            handle = freeHandles.front();
            freeHandles.pop_front();
            takeHandle(handle);
            firstHash[handle] = in.hash;
            ++mappedHashes[handle];
            newestTable.put(handle, point);
        } else {
            const NeigPoint* older = before.at(handle);
            point.count = older ? older->count + 1 : 1;
            newestTable.put(handle, point);
        }
        if (in.btouch == 1) {
            --mappedHashes[handle];
            handle = -1;
        }
    }
    setMiddleNeighbours();
    return dropped;
}

void NeigWindow::setMiddleNeighbours() {
    const int m = middle();
    FrameTable& mid = table(m);
    FrameTable& newestTable = table(0);
    selected.clear();
    selectedPoints.clear();
    coords.clear();
    for (int32_t h : mid.occupied()) {
        NeigPoint* p = mid.at(h);
        p->listFromSearch = p->listSize == 0;
        const NeigPoint* q = newestTable.at(h);
        if (p->count > m || (q != nullptr && q->count > m + 1)) {
            selected.push_back(h);
            selectedPoints.push_back(p);
            coords.push_back(p->x);
            coords.push_back(p->y);
        }
    }
    neighbourSearch.lists(coords, settings.width, settings.height, neighbourLists, selected.data());
    if (settings.verbose) {
        countLine(selected.size(), "coords.size()");
        countLine(neighbourLists.indices.size() / 2, "edges.size()");
    }
    // Each list ascending, after what a join may have copied there.
    if (!selected.empty()) mid.takeFound(selectedPoints, neighbourLists);
}

std::vector<int32_t> NeigWindow::exitPoints() {
    const int H = settings.hist, m = middle();
    std::vector<int32_t> exits;
    for (int k = H - 3; k < H; ++k) {
        table(k).forEachPoint([&](const NeigPoint& p) {
            if (p.count > m && p.btouch == 1) exits.push_back(p.handle);
        });
    }
    std::sort(exits.begin(), exits.end());
    exits.erase(std::unique(exits.begin(), exits.end()), exits.end());
    return exits;
}

int32_t NeigWindow::bestCandidate(const NeigPoint& e0, int& score) {
    FrameTable& oldest = table(settings.hist - 1);
    const HandleSpan nb = oldest.neighbours(e0);
    // Each handle of nb once with its middle point, the offset of e0 from
    // its oldest point and its middle position, weighted by its occurrences
    // there when it has both points, else by 0; entry 0 stands for the
    // handles not in nb.
    nbShared.resize(1);
    // A counted neighbour whose list is not the one the neighbour search gave.
    bool irregular = false;
    for (int32_t n : nb) {
        if (nbEntry[n] != 0) {
            SharedNeighbour& shared = nbShared[nbEntry[n]];
            if (shared.weight > 0) ++shared.weight;
            continue;
        }
        SharedNeighbour shared;
        // Every handle of the middle frame is marked in this emit.
        const MarkedPoints& marked = markedPoints[n];
        shared.handle = n;
        shared.inMiddle = marked.round == markRound && marked.inMiddle;
        if (shared.inMiddle && marked.inOldest) {
            shared.dx0 = e0.x - marked.x0;
            shared.dy0 = e0.y - marked.y0;
            shared.xm = marked.xm;
            shared.ym = marked.ym;
            shared.weight = 1;
            if (!marked.listFromSearch) irregular = true;
        }
        nbEntry[n] = static_cast<int32_t>(nbShared.size());
        nbShared.push_back(shared);
    }
    if (!joinableNearShared()) {
        for (int32_t n : nb) nbEntry[n] = 0;
        score = kLeastScore;
        return -1;
    }
    // The candidates are the eligible neighbours of the neighbours. A
    // candidate's score sums the weights of the consistent neighbours in
    // its list. Lists the search gave hold each other, so each neighbour of
    // e0 adds its weight to the candidates in its own list; a candidate
    // with another list, or any with an irregular neighbour, is scored by
    // its list.
    const uint32_t call = ++stamp;
    candidates.clear();
    for (size_t e = 1; e < nbShared.size(); ++e) {
        const SharedNeighbour& shared = nbShared[e];
        if (!shared.inMiddle) continue;
        const EligibleList& eligible = eligibleNeighbours(shared.handle);
        const bool counts = shared.weight > 0;
        for (int32_t k = eligible.begin; k < eligible.end; ++k) {
            const EligibleNeighbour& c = eligibleArena[k];
            CandidateMark& mark = marks[c.handle];
            if (mark.stamp != call) {
                mark.stamp = call;
                mark.agreeing = 0;
                candidates.push_back(k);
            }
            if (counts & c.listFromSearch) {
                const float dx = shared.dx0 - (c.x - shared.xm);
                const float dy = shared.dy0 - (c.y - shared.ym);
                mark.agreeing += dx * dx + dy * dy < kMostOffsetSquared ? shared.weight : 0;
            }
        }
    }
    int32_t best = -1;
    int bestScore = kLeastScore;
    for (int32_t k : candidates) {
        const EligibleNeighbour& c = eligibleArena[k];
        const int agreeing = irregular || !c.listFromSearch ? scoreByList(c) : marks[c.handle].agreeing;
        // Of equal scores the lowest handle wins.
        if (agreeing > bestScore || (agreeing == bestScore && best >= 0 && c.handle < best)) {
            bestScore = agreeing;
            best = c.handle;
        }
    }
    for (int32_t n : nb) nbEntry[n] = 0;
    score = bestScore;
    return best;
}

bool NeigWindow::joinableNearShared() {
    // A candidate at c counts neighbour n when, in float, the offset
    // dx0 - (c.x - xm) (and the same in y) is shorter than kMostOffset: then
    // c lies within kMostOffset of xm + dx0 but for the roundings, each at
    // most 2^-24 of the magnitudes involved, well inside this allowance.
    const double allowance = kMostOffset * (1 + 0x1p-10);
    const double magnitude = joinablePositions.largestMagnitude();
    sharedBoxes.clear();
    double left = HUGE_VAL, right = -HUGE_VAL, bottom = HUGE_VAL, top = -HUGE_VAL;
    for (size_t e = 1; e < nbShared.size(); ++e) {
        const SharedNeighbour& shared = nbShared[e];
        if (shared.weight == 0) continue;
        const double x = double(shared.xm) + shared.dx0, y = double(shared.ym) + shared.dy0;
        const double r =
            allowance +
            0x1p-20 * (magnitude + std::fabs(double(shared.xm)) + std::fabs(double(shared.ym)) +
                       std::fabs(double(shared.dx0)) + std::fabs(double(shared.dy0)));
        sharedBoxes.push_back({x, y, r});
        left = std::min(left, x - r);
        right = std::max(right, x + r);
        bottom = std::min(bottom, y - r);
        top = std::max(top, y + r);
    }
    if (sharedBoxes.empty()) return false;
    return joinablePositions.anyInBox(left, right, bottom, top, [&](PositionGrid::Position p) {
        for (const SharedBox& b : sharedBoxes)
            if (!(std::fabs(p.x - b.x) > b.r) && !(std::fabs(p.y - b.y) > b.r)) return true;
        return false;
    });
}

int NeigWindow::scoreByList(const EligibleNeighbour& c) {
    FrameTable& mid = table(middle());
    int agreeing = 0;
    for (int32_t M : mid.neighbours(*mid.at(c.handle))) {
        const SharedNeighbour& shared = nbShared[nbEntry[M]];
        const float dx = shared.dx0 - (c.x - shared.xm);
        const float dy = shared.dy0 - (c.y - shared.ym);
        agreeing += dx * dx + dy * dy < kMostOffsetSquared ? shared.weight : 0;
    }
    return agreeing;
}

const NeigWindow::EligibleList& NeigWindow::eligibleNeighbours(int32_t n) {
    EligibleList& list = markedPoints[n].eligible;
    if (list.generation == listGeneration) return list;
    list.generation = listGeneration;
    FrameTable& mid = table(middle());
    list.begin = static_cast<int32_t>(eligibleArena.size());
    // The marked handles first, without a branch per neighbour (about one
    // in six is marked), then their middle points as marked.
    const HandleSpan nb = mid.neighbours(*mid.at(n));
    eligibleHandles.resize(static_cast<size_t>(nb.end() - nb.begin()));
    int32_t* kept = eligibleHandles.data();
    for (int32_t C : nb) {
        *kept = C;
        kept += joinable[C];
    }
    for (const int32_t* C = eligibleHandles.data(); C != kept; ++C) eligibleArena.push_back(candidatePoints[*C]);
    list.end = static_cast<int32_t>(eligibleArena.size());
    return list;
}

int NeigWindow::countCandidates(const NeigPoint& e0) {
    FrameTable& mid = table(middle());
    const uint32_t call = ++stamp;
    int found = 0;
    for (int32_t n : table(settings.hist - 1).neighbours(e0)) {
        const NeigPoint* p = mid.at(n);
        if (p == nullptr) continue;
        for (int32_t C : mid.neighbours(*p)) {
            found += marks[C].stamp != call;
            marks[C].stamp = call;
        }
    }
    return found;
}

void NeigWindow::markCandidate(int32_t handle) {
    const NeigPoint* c0 = table(settings.hist - 1).at(handle);
    const NeigPoint* cm = table(middle()).at(handle);
    // A track that started before the oldest frame is no candidate.
    joinable[handle] = cm != nullptr && (c0 == nullptr || c0->count == 1);
    if (joinable[handle]) candidatePoints[handle] = EligibleNeighbour{handle, cm->x, cm->y, cm->listFromSearch};
    MarkedPoints& marked = markedPoints[handle];
    marked.round = markRound;
    marked.inMiddle = cm != nullptr;
    marked.inOldest = c0 != nullptr;
    if (cm != nullptr) {
        marked.xm = cm->x;
        marked.ym = cm->y;
        marked.listFromSearch = cm->listFromSearch;
    }
    if (c0 != nullptr) {
        marked.x0 = c0->x;
        marked.y0 = c0->y;
    }
    markedHandles.push_back(handle);
}

void NeigWindow::markCandidates() {
    ++markRound;
    forgetEligibleLists();
    markedHandles.clear();
    FrameTable& mid = table(middle());
    const std::vector<int32_t> handles = mid.occupied();
    for (int32_t h : handles) markCandidate(h);
    // The positions of those marked joinable on the grid.
    joinableScratch.clear();
    for (int32_t h : handles)
        if (joinable[h]) joinableScratch.push_back({candidatePoints[h].x, candidatePoints[h].y});
    joinablePositions.assign(joinableScratch);
}

void NeigWindow::forgetEligibleLists() {
    ++listGeneration;
    eligibleArena.clear();
}

void NeigWindow::unmarkCandidates() {
    for (int32_t h : markedHandles) joinable[h] = 0;
    markedHandles.clear();
}

void NeigWindow::join(int32_t E, int32_t B) {
    const int H = settings.hist;
    int32_t L = table(H - 1).at(E)->count;
    const NeigPoint* prev = nullptr;
    const FrameTable* prevTable = nullptr;
    auto renumber = [&](NeigPoint& p) {
        p.count = L++;
        p.handle = E;
    };
    for (int k = H - 1; k >= 0; --k) {
        FrameTable& t = table(k);
        NeigPoint* p = t.at(E);
        if (p != nullptr) {
            if (t.at(B) != nullptr) t.release(B);
            p->btouch = 2;
            renumber(*p);
            prev = p;
            prevTable = &t;
        } else if (t.at(B) != nullptr) {
            t.move(B, E);
            renumber(*t.at(E));
            prev = nullptr;
        } else if (prev != nullptr) {
            renumber(t.putCopy(E, *prev, *prevTable));
        }
    }
    remapHashes(B, E);
    returnHandle(B);
}

void NeigWindow::remapHashes(int32_t from, int32_t to) {
    const int32_t count = mappedHashes[from];
    if (count == 1 && hashToHandle[firstHash[from]] == from) {
        hashToHandle[firstHash[from]] = to;  // the common case: the hash that made the track
    } else if (count > 0) {
        for (int32_t& handle : hashToHandle) {
            if (handle == from) handle = to;
        }
    }
    mappedHashes[to] += count;
    mappedHashes[from] = 0;
}

void NeigWindow::printJoinTable(int32_t E, int32_t B) {
    ConsoleLine line;
    char row[80];
    for (int k = settings.hist - 1; k >= 0; --k) {
        const NeigPoint* e = table(k).at(E);
        const NeigPoint* b = table(k).at(B);
        std::snprintf(row, sizeof row, "%8d%8d%8d%8d%8d%8d\n", e ? e->count : 0, e ? e->handle : 0, e ? e->btouch : 0,
                      b ? b->count : 0, b ? b->handle : 0, b ? b->btouch : 0);
        line << row;
    }
}

NeigWindow::Emitted NeigWindow::emit() {
    const int H = settings.hist, m = middle();
    const std::vector<int32_t> exits = exitPoints();
    if (settings.verbose) countLine(exits.size(), "exitPointsHashes.size()");
    if (!exits.empty()) markCandidates();
    for (size_t cn = 0; cn < exits.size(); ++cn) {
        const int32_t E = exits[cn];
        const NeigPoint* e0 = table(H - 1).at(E);
        if (e0 == nullptr) continue;
        int score = 0;
        const int32_t B = bestCandidate(*e0, score);
        if (B < 0) continue;
        ++restored;
        printMask5x5(e0->mask);
        int candidates = 0;
        if (settings.verbose) {
            candidates = countCandidates(*e0);
            countLine(static_cast<size_t>(score), "maxCounter");
            printJoinTable(E, B);
        }
        join(E, B);
        // The join changed the points of E and B in every frame. Neither is
        // joinable now (E keeps its oldest point and its count, B has no
        // point left), so the grid of joinable positions still holds all.
        markCandidate(E);
        markCandidate(B);
        INVARIANT(!joinable[E] && !joinable[B]);
        forgetEligibleLists();
        if (settings.verbose) {
            printJoinTable(E, B);
            countLine(static_cast<size_t>(candidates), "cand.size()");
            countLine(cn, "cn");
        }
    }

    unmarkCandidates();

    const int K = std::min(m, 3);
    FrameTable& oldest = table(H - 1);
    std::vector<FrameTable*> newestFirst(H);
    for (int k = 0; k < H; ++k) newestFirst[k] = &table(k);
    // A track is kept when any frame of the window has counted more than K
    // of its points.
    auto longerThanK = [&](int32_t h) {
        for (FrameTable* t : newestFirst) {
            const NeigPoint* q = t->at(h);
            if (q != nullptr && q->count > K) return true;
        }
        return false;
    };
    Emitted out;
    out.fileName = oldest.fileName;
    const std::vector<int32_t> held = oldest.occupied();
    out.points.reserve(held.size());
    for (int32_t h : held) {
        const NeigPoint* p = oldest.at(h);
        if (p->btouch == 1) returnHandle(h);
        // The oldest frame is one of the window's: its own count first.
        if (p->count > K || longerThanK(h)) out.points.push_back(withoutNeighbours(*p));
    }
    countLine(out.points.size(), "entries.size()");

    // The oldest table becomes the new, empty table 0; its name stays that
    // of the frame before until the next ingestion.
    const std::string newestName = table(0).fileName;
    oldest.clear();
    newest = (newest + H - 1) % H;
    table(0).fileName = newestName;
    return out;
}
