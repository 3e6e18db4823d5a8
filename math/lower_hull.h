#pragma once

#include <cstdint>
#include <vector>

// Lower convex hull of 3D points by Chan's kinetic divide and conquer: the
// points are sorted by x, each half is solved recursively, and the halves
// are merged by following the 2D lower hull of (x, z - t * y) as t runs from
// minus to plus infinity. Every insertion or deletion in that chain is an
// event; at its time the point and its two chain neighbours span a face of
// the 3D lower hull. Predicates answer as in extended precision. The points must
// have pairwise distinct x and no four on one plane.

// Largest finite double: the sentinel's coordinates and the time of "no event".
extern const long double HULL_INF;

// Working record of one point. `next` first links the list sorted by x;
// afterwards `prev` and `next` are the point's neighbours in the chain.
// xd, yd and zd are x, y and z rounded to double, set by hullBuild.
struct HullPoint {
    long double x, y, z;
    HullPoint* prev;
    HullPoint* next;
    double xd = 0, yd = 0, zd = 0;
};

// Ends every sorted list, chain and event list of one triangulation. Its
// links are scratch written by the algorithm, so each concurrent call needs
// a sentinel of its own. Not copyable: `nilPtr` points into the object.
struct HullSentinel {
    HullPoint nil{HULL_INF, HULL_INF, HULL_INF, nullptr, nullptr};
    HullPoint* nilPtr = &nil;

    HullSentinel() = default;
    HullSentinel(const HullSentinel&) = delete;
    HullSentinel& operator=(const HullSentinel&) = delete;
};

// Reorders the n (>= 1) records from `first` by increasing x, the one that
// came later first on equal x, and links them in that order (hullLink);
// origin[k] receives the former place of the record now at k.
void hullSort(HullSentinel& s, HullPoint* first, int n, std::vector<int32_t>& origin);

// Links the n (>= 1) records from `first` in array order into a list ended
// by the sentinel. `prev` is not set.
void hullLink(HullSentinel& s, HullPoint* first, int n);

// Builds the lower hull of the n points of the sorted list from `list`.
// A and B offer 2n entries each; A receives the events in increasing time,
// ended by the sentinel, and B is scratch. On return the links hold the 2D
// lower hull chain in (x, y). Event times are compared in double with a
// bound on their error, and again in extended precision only when the bound
// leaves the order open, so the events are those extended precision gives
// on its own. Returns false, with A unusable, when the
// points are so degenerate that the events would not fit.
bool hullBuild(HullSentinel& s, HullPoint* list, int n, HullPoint** A, HullPoint** B);

// Unlinks c from the chain when its left neighbour points at it, else links
// it back in between its neighbours; c's own links stay.
inline void hullToggle(HullPoint* c) {
    if (c->prev->next == c) {
        c->prev->next = c->next;
        c->next->prev = c->prev;
    } else {
        c->prev->next = c;
        c->next->prev = c;
    }
}
