#include "lower_hull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

const long double HULL_INF = DBL_MAX;

namespace {

bool isEnd(const HullPoint* p, const HullPoint* nil) { return p == nullptr || p == nil; }

// Twice the signed area of p, q, r in (x, y); an end counts as a left turn.
long double turn(const HullPoint* p, const HullPoint* q, const HullPoint* r, const HullPoint* nil) {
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

// An event time: the extended-precision value of eventTime(p, q, r) lies in
// [lo, hi], which is computed in double; `value` holds it once `exact`.
struct EventTime {
    double lo, hi;
    long double value;
    bool exact;
    const HullPoint *p, *q, *r;
};

constexpr double kUnit = 0x1p-53;  // unit roundoff of double
// Products of sums of magnitudes outside this range may have lost their
// bound to underflow or overflow in double.
constexpr double kSmallest = 0x1p-900, kLargest = 0x1p900;

EventTime exactTime(long double value) {
    return EventTime{double(value), double(value), value, true, nullptr, nullptr, nullptr};
}

// The time of q between p and r with the interval of its extended value.
// Each rounded coordinate is within kUnit of its own magnitude, so a
// difference is within 3 kUnit of the sum m of both magnitudes, a product of
// two within 8 kUnit of m1 m2, and the numerator and denominator within
// 11 kUnit of their sums of such products (the extended evaluation's own
// error included); the bound of the quotient follows, doubled.
EventTime boundedTime(const HullPoint* p, const HullPoint* q, const HullPoint* r,
                      const HullPoint* nil) {
    if (isEnd(p, nil) || isEnd(q, nil) || isEnd(r, nil)) return exactTime(HULL_INF);
    EventTime t{-HUGE_VAL, HUGE_VAL, 0.0L, false, p, q, r};
    const double qx = q->xd - p->xd, rx = r->xd - p->xd;
    const double qy = q->yd - p->yd, ry = r->yd - p->yd;
    const double qz = q->zd - p->zd, rz = r->zd - p->zd;
    const double mpx = std::fabs(p->xd), mpy = std::fabs(p->yd), mpz = std::fabs(p->zd);
    const double mqx = std::fabs(q->xd) + mpx, mrx = std::fabs(r->xd) + mpx;
    const double mqy = std::fabs(q->yd) + mpy, mry = std::fabs(r->yd) + mpy;
    const double mqz = std::fabs(q->zd) + mpz, mrz = std::fabs(r->zd) + mpz;
    const double sn = mqx * mrz + mrx * mqz, sd = mqx * mry + mrx * mqy;
    if (!(sn > kSmallest && sn < kLargest && sd > kSmallest && sd < kLargest)) return t;
    const double n = qx * rz - rx * qz, d = qx * ry - rx * qy;
    const double en = 11 * kUnit * sn, ed = 11 * kUnit * sd;
    const double ad = std::fabs(d);
    if (!(ad > 2 * ed)) return t;
    const double time = n / d;
    const double err = 2 * ((en + std::fabs(time) * ed) / (ad - ed) + 3 * kUnit * std::fabs(time));
    t.lo = time - err;
    t.hi = time + err;
    return t;
}

// Whether a and b are the time of one triple, p the same and q and r in
// either order: the extended evaluation then gives both the same bits.
bool sameTriple(const EventTime& a, const EventTime& b) {
    return a.p != nullptr && a.p == b.p &&
           ((a.q == b.q && a.r == b.r) || (a.q == b.r && a.r == b.q));
}

void settle(EventTime& t, const HullPoint* nil) {
    if (t.exact) return;
    t.value = eventTime(t.p, t.q, t.r, nil);
    t.exact = true;
    const double rounded = double(t.value);  // the value lies within one step of it
    t.lo = std::nextafter(rounded, -HUGE_VAL);
    t.hi = std::nextafter(rounded, HUGE_VAL);
}

// Index of the earliest of the six times after `after`, the lowest among
// equal ones, or -1: as extended precision orders them, settling the times
// only when their intervals leave an order open.
int earliestAfter(EventTime& after, EventTime (&t)[6], const HullPoint* nil) {
    int chosen = -1;
    double newLo = DBL_MAX, newHi = DBL_MAX;
    bool open = false;
    for (int l = 0; l < 6; ++l) {
        const bool later = after.hi < t[l].lo;
        const bool notLater = t[l].hi <= after.lo || sameTriple(after, t[l]);
        const bool earlier = t[l].hi < newLo;
        const bool notEarlier = newHi <= t[l].lo || (chosen >= 0 && sameTriple(t[chosen], t[l]));
        open |= (!(later | notLater)) | (later & !(earlier | notEarlier));
        const bool take = later & earlier;
        chosen = take ? l : chosen;
        newLo = take ? t[l].lo : newLo;
        newHi = take ? t[l].hi : newHi;
    }
    if (!open) return chosen;
    settle(after, nil);
    chosen = -1;
    long double newt = HULL_INF;
    for (int l = 0; l < 6; ++l) {
        settle(t[l], nil);
        const bool earlier = (after.value < t[l].value) & (t[l].value < newt);
        chosen = earlier ? l : chosen;
        newt = earlier ? t[l].value : newt;
    }
    return chosen;
}

bool buildFrom(HullSentinel& s, HullPoint* list, int n, HullPoint** A, HullPoint** B);

}  // namespace

void hullLink(HullSentinel& s, HullPoint* first, int n) {
    for (int k = 0; k + 1 < n; ++k) first[k].next = &first[k + 1];
    first[n - 1].next = s.nilPtr;
}

void hullSort(HullSentinel& s, HullPoint* first, int n, std::vector<int32_t>& origin) {
    origin.resize(n);
    for (int k = 0; k < n; ++k) origin[k] = k;
    std::sort(origin.begin(), origin.end(), [first](int32_t i, int32_t j) {
        return first[i].x < first[j].x || (!(first[j].x < first[i].x) && i > j);
    });
    const std::vector<HullPoint> before(first, first + n);
    for (int k = 0; k < n; ++k) first[k] = before[origin[k]];
    hullLink(s, first, n);
}

bool hullBuild(HullSentinel& s, HullPoint* list, int n, HullPoint** A, HullPoint** B) {
    HullPoint* p = list;
    for (int k = 0; k < n; ++k, p = p->next) {
        p->xd = double(p->x);
        p->yd = double(p->y);
        p->zd = double(p->z);
    }
    return buildFrom(s, list, n, A, B);
}

namespace {

bool buildFrom(HullSentinel& s, HullPoint* list, int n, HullPoint** A, HullPoint** B) {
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

    if (!buildFrom(s, list, h, B, A)) return false;
    if (!buildFrom(s, mid, n - h, B + 2 * h, A + 2 * h)) return false;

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
    EventTime t[6];
    auto leftTime = [&] { t[0] = boundedTime(B[i]->prev, B[i], B[i]->next, nil); };
    auto rightTime = [&] { t[1] = boundedTime(B[j]->prev, B[j], B[j]->next, nil); };
    auto uTimes = [&] {
        t[2] = boundedTime(u, u->next, v, nil);
        t[3] = boundedTime(u->prev, u, v, nil);
    };
    auto vTimes = [&] {
        t[4] = boundedTime(u, v->prev, v, nil);
        t[5] = boundedTime(u, v, v->next, nil);
    };
    leftTime();
    rightTime();
    uTimes();
    vTimes();
    for (EventTime oldt = exactTime(-HULL_INF);;) {
        // The earliest time after oldt, the lowest l among equal ones.
        const int chosen = earliestAfter(oldt, t, nil);
        if (chosen < 0) break;
        const EventTime newt = t[chosen];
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

}  // namespace
