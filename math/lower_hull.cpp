#include "lower_hull.h"

#include <cfloat>

const long double HULL_INF = DBL_MAX;

namespace {

bool isEnd(const HullPoint* p, const HullPoint* nil) { return p == nullptr || p == nil; }

// Twice the signed area of p, q, r in (x, y); an end counts as a left turn.
long double turn(const HullPoint* p, const HullPoint* q, const HullPoint* r,
                 const HullPoint* nil) {
    if (isEnd(p, nil) || isEnd(q, nil) || isEnd(r, nil)) return 1.0L;
    return (q->x - p->x) * (r->y - p->y) - (r->x - p->x) * (q->y - p->y);
}

// Time at which q enters or leaves the chain between p and r; no event at an end.
long double eventTime(const HullPoint* p, const HullPoint* q, const HullPoint* r,
                      const HullPoint* nil) {
    if (isEnd(p, nil) || isEnd(q, nil) || isEnd(r, nil)) return HULL_INF;
    const long double qx = q->x - p->x, rx = r->x - p->x;
    return (qx * (r->z - p->z) - rx * (q->z - p->z)) / (qx * (r->y - p->y) - rx * (q->y - p->y));
}

// Merges two sorted lists of known lengths; on equal x, b's head goes first.
HullPoint* mergeByX(HullPoint* a, int na, HullPoint* b, int nb) {
    HullPoint head{};
    HullPoint* tail = &head;
    while (na > 0 && nb > 0) {
        if (a->x < b->x) {
            tail = tail->next = a;
            a = a->next;
            --na;
        } else {
            tail = tail->next = b;
            b = b->next;
            --nb;
        }
    }
    tail->next = na > 0 ? a : b;  // each sorted list ends with the sentinel
    return head.next;
}

}  // namespace

HullPoint* hullSort(HullSentinel& s, HullPoint* first, int n) {
    if (n == 1) {
        first->next = s.nilPtr;
        return first;
    }
    const int h = n / 2;
    HullPoint* a = hullSort(s, first, h);
    HullPoint* b = hullSort(s, first + h, n - h);
    return mergeByX(a, h, b, n - h);
}

bool hullBuild(HullSentinel& s, HullPoint* list, int n, HullPoint** A, HullPoint** B) {
    HullPoint* const nil = s.nilPtr;
    if (n == 1) {
        A[0] = nil;
        list->prev = list->next = nil;
        return true;
    }
    const int h = n / 2;
    HullPoint* u = list;
    for (int i = 1; i < h; ++i) u = u->next;
    HullPoint* const mid = u->next;
    HullPoint* v = mid;

    if (!hullBuild(s, list, h, B, A)) return false;
    if (!hullBuild(s, mid, n - h, B + 2 * h, A + 2 * h)) return false;

    // Bridge between the two chains at time minus infinity.
    for (;;) {
        if (turn(u, v, v->next, nil) < 0) {
            v = v->next;
        } else if (turn(u->prev, u, v, nil) < 0) {
            u = u->prev;
        } else {
            break;
        }
    }

    // Merge the two event lists with the bridge's own events, in time order.
    // A time is recomputed only when an event may have changed it: left
    // toggles touch only left links, right toggles only right ones.
    const int capacity = 2 * n - 1;  // the last entry is for the sentinel
    int i = 0, j = 2 * h, k = 0;
    long double t[6];
    auto leftTime = [&] { t[0] = eventTime(B[i]->prev, B[i], B[i]->next, nil); };
    auto rightTime = [&] { t[1] = eventTime(B[j]->prev, B[j], B[j]->next, nil); };
    auto uTimes = [&] {
        t[2] = eventTime(u, u->next, v, nil);
        t[3] = eventTime(u->prev, u, v, nil);
    };
    auto vTimes = [&] {
        t[4] = eventTime(u, v->prev, v, nil);
        t[5] = eventTime(u, v, v->next, nil);
    };
    leftTime();
    rightTime();
    uTimes();
    vTimes();
    for (long double oldt = -HULL_INF;;) {
        // The earliest time after oldt, the lowest l among equal ones;
        // selected without branches, which would be unpredictable here.
        int chosen = -1;
        long double newt = HULL_INF;
        for (int l = 0; l < 6; ++l) {
            const bool earlier = (oldt < t[l]) & (t[l] < newt);
            chosen = earlier ? l : chosen;
            newt = earlier ? t[l] : newt;
        }
        if (chosen < 0) break;
        if (k == capacity) return false;
        switch (chosen) {
            case 0:
                if (B[i]->x < u->x) A[k++] = B[i];
                hullToggle(B[i++]);
                leftTime();
                uTimes();
                break;
            case 1:
                if (B[j]->x > v->x) A[k++] = B[j];
                hullToggle(B[j++]);
                rightTime();
                vTimes();
                break;
            case 2:
                u = u->next;
                A[k++] = u;
                break;
            case 3:
                A[k++] = u;
                u = u->prev;
                break;
            case 4:
                v = v->prev;
                A[k++] = v;
                break;
            case 5:
                A[k++] = v;
                v = v->next;
                break;
        }
        if (chosen >= 2) {
            uTimes();
            vTimes();
        }
        oldt = newt;
    }
    A[k] = nil;
    u->next = v;
    v->prev = u;

    // Back in time: undo the events to restore the chain at minus infinity.
    for (int e = k - 1; e >= 0; --e) {
        HullPoint* a = A[e];
        if (a->x <= u->x || a->x >= v->x) {
            hullToggle(a);
            if (a == u) {
                u = u->prev;
            } else if (a == v) {
                v = v->next;
            }
        } else {
            u->next = a;
            a->prev = u;
            v->prev = a;
            a->next = v;
            if (a->x < mid->x) {
                u = a;
            } else {
                v = a;
            }
        }
    }
    return true;
}
