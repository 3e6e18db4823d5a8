// reconData::finalizeRead: the track filter, the slice map, the starting
// slice, the camera step and the tables sized for the run.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>

#include "ConsoleLine.h"
#include "err.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "recon_trace.h"
#include "trace_line.h"

namespace {

// Coordinate that marks a camera or point without a position yet.
constexpr double kUnknown = 1e12;
// Tracks that reach 2000 or more images past a segment start fall outside the histogram and are
// not counted for that segment.
constexpr int kHistogramSize = 2000;

// The keys of "initSeg", all read before anything changes.
struct SegmentSettings {
    int camsInc = 0;
    float rejectDist = 0.0f;
    float commPointsPerc = 0.0f;
    int commPointsMin = 0;
    int maxCamNum = 0;
    int forceSegSize = 0;
    float commDecay = 0.0f;
};

SegmentSettings readSettings() {
    const psv& block = initSegBlock();
    SegmentSettings s;
    s.camsInc = intKey(block, "camsInc");
    s.rejectDist = floatKey(block, "rejectDist");
    s.commPointsPerc = floatKey(block, "commPointsPerc");
    s.commPointsMin = intKey(block, "commPointsMin");
    s.maxCamNum = intKey(block, "maxCamNum");
    s.forceSegSize = intKey(block, "forceSegSize");
    // "commDecay" may be left out; a failed lookup keeps every slice.
    try {
        s.commDecay = block["commDecay"].rFloat();
    } catch (const char*) {
        s.commDecay = 0.0f;
    }
    // -1 selects the automatic segmentation in finalizeRead; other values are used as the slice
    // length itself.
    if (s.forceSegSize < -1) throw "[forceSegSize] below -1";
    return s;
}

// Truncation toward zero, saturated at the int range (NaN gives 0).
int truncatedInt(double v) {
    // Only NaN differs from itself. It and the out-of-range values are handled first because
    // converting them to int is undefined.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The slices of the forced length F over N images.
void forcedSlices(int N, int F, std::vector<int32_t>& start, std::vector<int32_t>& len) {
    // When F is N - 1 or more no slice is made, and finalizeRead later throws "too short midlen".
    if (N - 1 - F <= 0) return;
    int s = 0;
    do {
        start.push_back(s);
        len.push_back(F);
        // Neighbours overlap by about a third. With N = 100 and F = 30 the step is 21, which gives
        // the starts 0, 21, 42 and 63; the next one, 84, is not below 69 and ends the loop.
        s += (2 * F) / 3 + 1;
    } while (s < N - 1 - F);
}

}  // namespace

void reconData::finalizeRead() {
    // The tables are filled by appending, so a second call on the same state would mix two maps.
    INVARIANT(mapStart.empty() && mapLen.empty() && bigCamTable.empty() && sets.empty());
    const SegmentSettings settings = readSettings();

    camsInc = settings.camsInc;
    if (getDebugMode()) traceValue(vtable.size(), " vtable.size()");
    traceValue(vtable.size(), " vtable.size()");

    // Track filter: longer than 5 and moving more than rejectDist.
    std::vector<std::vector<trackPoint>> keptTracks;
    std::vector<int32_t> keptFirst, keptIds;
    int minView = 1000, maxView = 0;
    for (size_t t = 0; t < vtable.size(); ++t) {
        std::vector<trackPoint>& list = vtable[t];
        const int c = static_cast<int>(list.size());
        bool keep = false;
        if (c > 5) {
            // Only the first and the last point are compared, so a track that wanders and returns
            // to its start is dropped however long its path is.
            const float dx = list.back().x - list.front().x;
            const float dy = list.back().y - list.front().y;
            const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            keep = d > settings.rejectDist;
        }
        if (!keep) continue;
        const int n = static_cast<int>(keptTracks.size());
        // Points carry the index of their track, so they are renumbered to the track's position in
        // the filtered table. The list is moved away last, after its points have been updated.
        for (trackPoint& p : list) p.track = n;
        maxView = std::max(maxView, firstImage[t] + c - 1);
        minView = std::min(minView, firstImage[t]);
        keptFirst.push_back(firstImage[t]);
        keptIds.push_back(n);
        keptTracks.push_back(std::move(list));
    }
    vtable = std::move(keptTracks);
    firstImage = std::move(keptFirst);
    trackId = std::move(keptIds);

    traceValue(minView, " minView");
    traceValue(maxView, " maxView");
    traceValue(W, " W");
    traceValue(H, " H");
    if (!vtable.empty()) {
        size_t best = 0;
        for (size_t t = 1; t < vtable.size(); ++t)
            if (vtable[t].size() > vtable[best].size()) best = t;
        traceValue(vtable[best].size(), " bestLen");
    }
    traceValue(vtable.size(), " vtable.size()");

    const float share = static_cast<float>(settings.commPointsPerc * 0.01);
    // 4000 is more than the histogram holds, so with -1 the histogram size is what bounds the
    // window.
    const int maxCamNum = settings.maxCamNum == -1 ? 4000 : settings.maxCamNum;
    const int F = settings.forceSegSize;
    const int N = countCameras;

    if (F != -1) {
        forcedSlices(N, F, mapStart, mapLen);
    } else {
        std::vector<int> histogram(kHistogramSize);
        // One past the last image of each track.
        std::vector<int> ends(vtable.size());
        for (size_t t = 0; t < vtable.size(); ++t)
            ends[t] = static_cast<int>(vtable[t].size()) + firstImage[t];
        int s = 0, l = 0;
        // Each round starts a window at image s and lets it grow to l while enough of the tracks
        // alive at s survive. A shortened slice is taken from it, and the next window starts half
        // a slice further on. The round whose window reaches N adds the closing slices and leaves
        // the loop.
        while (l < N) {
            std::fill(histogram.begin(), histogram.end(), 0);
            int count = 0;
            if (vtable.empty()) throw "finalizeRead: no track left for the segments";
            for (size_t t = 0; t < vtable.size(); ++t) {
                if (firstImage[t] > s) continue;
                // The number of images from s onwards that the track still covers. A track
                // starting at image 3 with 7 points has ends = 10, so at s = 4 it gives k = 6, the
                // images 4 to 9. A negative k means it ended earlier; k = 0 means its last image
                // was s - 1.
                const int k = ends[t] - s;
                if (k >= 0 && k < kHistogramSize) {
                    ++histogram[k];
                    ++count;
                }
            }
            if (count == 0)
                err("finalizeRead: no track reaches segment start %s", std::to_string(s).c_str());
            traceValue(count, " pointCnt");

            // The number of tracks at which the window stops growing: with 400 counted,
            // commPointsPerc 25 and commPointsMin 50 it is 100.
            const int need =
                std::max(truncatedInt(static_cast<float>(count) * share), settings.commPointsMin);
            int remain = count;
            int f = s;
            if (need > count) {
                l = s + 1;
            } else if (maxCamNum > 0 && need < count && l < N) {
                // Tracks with k = 0 were counted above but do not see image s, so they leave
                // first.
                remain = count - histogram[0];
                l = s + 1;
                if (maxCamNum >= 2 && remain > need && l < N) {
                    int m = 1;
                    do {
                        // Growing the window past m images loses the tracks that cover exactly m.
                        // With 400 tracks, a need of 100 and 50 tracks in each of the entries 1 to
                        // 6, remain falls to 100 after six steps and l becomes s + 7.
                        remain -= histogram[m];
                        ++m;
                        l = s + m;
                    } while (!(m > kHistogramSize - 1 || m >= maxCamNum || remain <= need ||
                               s + m >= N));
                }
            }
            traceValue(f, " firstCam");
            traceValue(l, " lastCam");
            traceValue(N, " countCameras");
            traceValue(need, " LPoints");
            traceValue(remain, " pointCnt");

            const int q = (2 * (l - s)) / 3;
            if (l < N) {
                // A window of 90 images gives q = 60 and a slice of 50; from s = 10 the next
                // window starts at 35. The minimum of 2 matters for progress, because half of it
                // still moves s on by one image.
                const int len = std::max(2, static_cast<int>(q * 0.8333333333333334));
                mapStart.push_back(s);
                mapLen.push_back(len);
                s = static_cast<int>(len * 0.5 + s);
            } else {
                // The window reached the last image, so a second slice of the same length is
                // placed to end at N - 1. A single window over N = 100 images gives q = 66 and
                // slices at 0 and 33; only after earlier slices is the length cut by a sixth.
                const int len = mapStart.empty() ? q : static_cast<int>(q * 0.8333333333333334);
                mapStart.push_back(s);
                mapLen.push_back(len);
                mapStart.push_back(N - 1 - len);
                mapLen.push_back(len);
                break;
            }
        }
    }

    // The longest slice.
    sInd = 0;
    int best = 0;
    for (size_t i = 0; i < mapLen.size(); ++i) {
        // The strict comparison makes the first of several equally long slices win.
        if (mapLen[i] > best) {
            sInd = static_cast<int>(i);
            best = mapLen[i];
        }
        ConsoleLine() << mapStart[i] << ' ' << mapLen[i] << '\n';
    }
    ConsoleLine() << '\n';

    // The run of slices around the longest whose lengths keep up with it.
    if (!mapLen.empty()) {
        // With commDecay 0.5 and a longest slice of 60, slices shorter than 30 end the run. With 0
        // no slice falls below the threshold.
        const float threshold = settings.commDecay * static_cast<float>(best);
        std::deque<int32_t> keptStart, keptLen;
        bool open = true;
        for (int i = sInd; i >= 0; --i) {
            if (threshold > static_cast<float>(mapLen[i])) {
                // Once closed, a side stays closed: slices beyond the short one are dropped even
                // if they are long, so the kept ones remain neighbours.
                open = false;
            } else if (open) {
                keptStart.push_front(mapStart[i]);
                keptLen.push_front(mapLen[i]);
            }
        }
        open = true;
        for (size_t i = static_cast<size_t>(sInd) + 1; i < mapLen.size(); ++i) {
            if (threshold > static_cast<float>(mapLen[i])) {
                open = false;
            } else if (open) {
                keptStart.push_back(mapStart[i]);
                keptLen.push_back(mapLen[i]);
            }
        }
        mapStart.assign(keptStart.begin(), keptStart.end());
        mapLen.assign(keptLen.begin(), keptLen.end());
    }

    // The middle length and the starting slice come from the inner slices only, and two slices
    // have none. A third is put halfway: starts 0 and 33 become 0, 16 and 33.
    if (mapStart.size() == 2) {
        const int s0 = mapStart[0], s1 = mapStart[1], l1 = mapLen[1];
        mapStart = {s0, static_cast<int32_t>((s0 + s1) * 0.5), s1};
        mapLen = {mapLen[0], l1, l1};
    }

    // The middle length and the starting slice.
    sInd = 0;
    double midLen = 0.0;
    const int count = static_cast<int>(mapLen.size());
    if (count > 2) {
        int bestInner = 0;
        double sum = 0.0;
        for (int i = 1; i <= count - 2; ++i) {
            if (mapLen[i] > bestInner) {
                sInd = i;
                bestInner = mapLen[i];
            }
            ConsoleLine() << mapStart[i] << ' ' << mapLen[i] << '\n';
            sum += mapLen[i];
        }
        midLen = sum / (count - 2);
    } else if (count == 1) {
        midLen = mapLen[0];
    }
    traceValue(midLen, " midLen");
    ConsoleLine() << '\n';
    // An empty map arrives here with midLen 0 and is rejected too, so the code below may rely on
    // at least one slice.
    if (midLen < 3.0) throw "too short midlen";

    if (camsInc < 1) {
        camsInc = 1;
        // Without a configured step, long slices are thinned towards 100 cameras: a middle length
        // of 260 gives a step of 3, one of 140 still gives 1.
        if (midLen > 100.0) camsInc = static_cast<int>(midLen * 0.01 + 0.5);
    }
    traceValue(camsInc, " iDec");
    if (camsInc > 1) {
        mapLen.back() -= 4;
        // Starts and lengths become multiples of the step: with a step of 3, start 35 becomes 33
        // and length 50 becomes 48.
        for (int32_t& x : mapStart) x -= x % camsInc;
        for (int32_t& x : mapLen) x -= x % camsInc;
    }

    // Every stage reads the middle camera and the one before it: slices of
    // fewer than two cameras go.
    {
        std::vector<int32_t> keptStart, keptLen;
        int startSlice = -1;
        for (size_t i = 0; i < mapLen.size(); ++i) {
            // The quotient is the number of cameras in the slice: length 3 at a step of 3 is a
            // single camera.
            if (mapLen[i] / camsInc < 2) {
                trace_line(std::to_string(mapStart[i]) + " " + std::to_string(mapLen[i]),
                           "slice of fewer than two cameras dropped");
                continue;
            }
            // Dropping earlier slices shifts the indices, so the starting slice is tracked by its
            // new position. If it was dropped itself, the longest remaining slice takes over.
            if (static_cast<int>(i) == sInd) startSlice = static_cast<int>(keptLen.size());
            keptStart.push_back(mapStart[i]);
            keptLen.push_back(mapLen[i]);
        }
        if (keptLen.empty()) throw "too short midlen";
        if (startSlice < 0) {
            startSlice = 0;
            for (size_t i = 1; i < keptLen.size(); ++i)
                if (keptLen[i] > keptLen[startSlice]) startSlice = static_cast<int>(i);
        }
        mapStart = std::move(keptStart);
        mapLen = std::move(keptLen);
        sInd = startSlice;
    }

    if (getDebugMode()) {
        traceValue(W, " W");
        traceValue(H, " H");
        traceValue(cloudResults->center.x, " cloudResults->center.x");
        traceValue(cloudResults->center.y, " cloudResults->center.y");
        traceValue(countCameras, " countCameras");
    }
    bigCamTable.assign(static_cast<size_t>(N), Point3d{kUnknown, kUnknown, kUnknown});
    current = std::make_unique<sliceData>();
    // Sized after the filter, so entry i of the point tables belongs to track i of the filtered
    // vtable. The camera table and the sets have one entry per image instead.
    const size_t tracks = vtable.size();
    bigPointTable.assign(tracks, Point3d{kUnknown, kUnknown, kUnknown});
    pointSlice.assign(tracks, -1);
    bigPointTableIsNCort.assign(tracks, 0);
    pointColor.assign(tracks, Point3d{0.0, 255.0, 0.0});
    sets.clear();
    sets.resize(static_cast<size_t>(N));
}
