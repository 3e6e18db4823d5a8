// reconData::stepSlice, buildHashTables and setSliceFov: the move from slice
// to slice and the tables of the slice it lands on.
#include <algorithm>
#include <cmath>
#include <string>

#include "ConsoleLine.h"
#include "common_tables.h"
#include "err.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "slice_point_order.h"
#include "trace_line.h"
#include "transform_compose.h"

namespace {

// Known points at this distance or more sort behind the near ones.
constexpr double kNearDistance = 100000.0;
// A slice of this many usable points or fewer is made from the images.
constexpr int kFewestPoints = 10;

// int(float(n) share): the leading share of n entries.
int leadingCount(size_t n, float share) { return static_cast<int>(static_cast<float>(n) * share); }

// The observation of track t in `image` as the tables read it: the raw
// position (a not-seen marker included), lens-corrected when seen and the
// correction is on; the marker where the track has no entry.
Point2f tableObservation(const reconData& state, int t, int image) {
    const trackPoint* p = state.observation(t, image);
    if (p == nullptr) return Point2f{kNotSeenMarker, kNotSeenMarker};
    const Point2f xy{p->x, p->y};
    if (isSeen(*p) && cloudResults->correctionOn)
        return applyLensCorrection(cloudResults->correction, xy);
    return xy;
}

// float(d). g++ 12.2 at -O2 vectorises the two conversions of setSliceFov's
// u and v and stores the unrounded doubles; the volatile keeps the rounding.
float narrowed(double d) {
    volatile float f = static_cast<float>(d);
    return f;
}

// (distance, position) of a slice point; NaN distances sort last.
struct DistanceRecord {
    double distance;
    int32_t position;
};

bool nearerFirst(const DistanceRecord& a, const DistanceRecord& b) {
    const bool aNan = std::isnan(a.distance), bNan = std::isnan(b.distance);
    if (aNan != bNan) return bNan;
    if (!aNan && a.distance != b.distance) return a.distance < b.distance;
    return a.position < b.position;
}

// (key, track) of setSliceFov: larger keys first, equal keys by larger id.
struct MotionRecord {
    float key;
    int32_t track;
};

bool fartherFirst(const MotionRecord& a, const MotionRecord& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.track > b.track;
}

}  // namespace

int reconData::stepSlice(int direction) {
    INVARIANT(!mapStart.empty() && mapStart.size() == mapLen.size());
    const int count = static_cast<int>(mapStart.size());
    int ended = 0;
    if (direction > 0) {
        ++sInd;
        debugValue(sInd, " sInd");
        if (sInd >= count - 1) {
            sInd = count - 1;
            ended = 1;
        }
    } else if (direction < 0) {
        --sInd;
        debugValue(sInd, " sInd");
        if (sInd <= 0) {
            sInd = 0;
            ended = 1;
        }
    }
    buildHashTables(sInd);
    return ended;
}

int reconData::buildHashTables(int s) {
    INVARIANT(current != nullptr && camsInc > 0);
    INVARIANT(s >= 0 && s < static_cast<int>(mapStart.size()));
    const int first = mapStart[s];
    const int last = first + mapLen[s] - 1;
    debugValue(first, " first");
    debugValue(last, " last");
    const int n = (last - first + 1) / camsInc;
    debugValue(n, " NUM_CAMERAS");
    // finalizeRead keeps only slices of two cameras or more; every table
    // below reads the middle camera and the one before it.
    if (n < 2)
        err("%s", ("buildHashTables: slice " + std::to_string(s) + " has fewer than two cameras")
                      .c_str());
    INVARIANT(first >= 0 && first + (n - 1) * camsInc < static_cast<int>(sets.size()));

    sliceData& slice = *current;
    slice.unsaved = true;
    const sliceData* stored = sets[first + (n / 2) * camsInc].get();
    if (stored != nullptr && static_cast<int>(stored->cid.size()) == n) {
        debugText("USE_OLD!");
        slice = *stored;
        slice.fov = cloudResults->DF_ANGLE;
        slice.applyAngleToCameras();
    } else {
        trace_text("make new!");
        slice.cid.clear();
        slice.fov = cloudResults->DF_ANGLE;
        slice.aspect = cloudResults->aspect;
        slice.centerX = cloudResults->center.x;
        slice.centerY = cloudResults->center.y;
        for (int k = 0; k < n; ++k) {
            camRecord camera;
            camera.width = W;
            camera.height = H;
            camera.imageIndex = first + k * camsInc;
            slice.cid.push_back(camera);
        }
        slice.applyAngleToCameras();
        for (camRecord& camera : slice.cid) {
            camera.pose = identityMatrix(4);
            camera.poseFitted = 0;
        }
        slice.hashindices.clear();
        debugValue(vtable.size(), " vtable.size()");
        for (size_t t = 0; t < vtable.size(); ++t) {
            const int begin = firstImage[t];
            if (begin <= first && begin + static_cast<int>(vtable[t].size()) > last)
                slice.hashindices.push_back(vtable[t][first - begin].track);
        }
        debugValue(vtable.size(), " vtable.size()");
        debugValue(n, " NUM_CAMERAS");
    }

    // The slice's points from the common frame, the reset entry where none.
    slice.GlobRes.clear();
    for (int32_t t : slice.hashindices) {
        INVARIANT(t >= 0 && t < static_cast<int32_t>(bigPointTable.size()));
        slice.GlobRes.push_back(bigPointTableIsNCort[t] != 0 ? bigPointTable[t] : resetEntry());
    }

    std::vector<DistanceRecord> records;
    records.reserve(slice.GlobRes.size());
    for (size_t k = 0; k < slice.GlobRes.size(); ++k) {
        const Point3d& p = slice.GlobRes[k];
        records.push_back(
            DistanceRecord{std::sqrt(p.y * p.y + p.x * p.x + p.z * p.z), static_cast<int32_t>(k)});
    }
    std::sort(records.begin(), records.end(), nearerFirst);
    const int N = static_cast<int>(records.size());
    int good = 0;
    for (int m = 0; m < N; ++m)
        if (records[m].distance < kNearDistance) good = m;

    const int tsize = std::min(leadingCount(N, inlierShare), good);
    debugValue(tsize, " tsize");
    debugValue(N, " tv.size()");

    if (tsize <= kFewestPoints) {
        traceValue(tsize, " tsize");
        traceValue(N, " tv.size()");
        setSliceFov(static_cast<float>(slice.fov));
    } else {
        shuffleLeading(records, tsize);
        std::vector<int32_t> positions;
        positions.reserve(N);
        for (const DistanceRecord& record : records) positions.push_back(record.position);
        reorderSlicePoints(slice, positions);

        const int rtSize = std::min({leadingCount(N, inlierShare), maxPoints, good});
        debugValue(rtSize, " rtSize");
        slice.superMedB.assign(slice.GlobRes.begin(), slice.GlobRes.begin() + std::max(rtSize, 0));
        slice.GlobRes.clear();
    }

    ConsoleLine() << " cams " << slice.cid.size() << ' ';
    debugValue(slice.hashindices.size(), " current->hashindices.size()");
    return 0;
}

void reconData::setSliceFov(float fov) {
    INVARIANT(current != nullptr);
    sliceData& slice = *current;
    INVARIANT(!slice.cid.empty());
    slice.fov = fov;
    slice.bpData.clear();
    slice.bpDataColor.clear();
    slice.applyAngleToCameras();
    slice.GlobRes.clear();

    const int firstCamera = slice.cid.front().imageIndex;
    const int lastCamera = slice.cid.back().imageIndex;
    std::vector<MotionRecord> records;
    records.reserve(slice.hashindices.size());
    for (int32_t t : slice.hashindices) {
        const Point2f a = tableObservation(*this, t, lastCamera);
        const Point2f b = tableObservation(*this, t, firstCamera);
        const float dx = a.x - b.x, dy = a.y - b.y;
        records.push_back(
            MotionRecord{static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))), t});
    }
    std::sort(records.begin(), records.end(), fartherFirst);
    for (size_t i = 0; i < records.size(); ++i) slice.hashindices[i] = records[i].track;

    const int middle = slice.cid[slice.cid.size() / 2].imageIndex;
    const double w = W, h = H;
    for (int32_t t : slice.hashindices) {
        const Point2f o = tableObservation(*this, t, middle);
        const float u = narrowed((o.x - 0.5 * w) / w);
        const float v = narrowed((o.y - 0.5 * h) / w);
        const double z = -std::sqrt(static_cast<double>(u * u + v * v));
        slice.GlobRes.push_back(Point3d{u, v, z});
    }

    const size_t kept = static_cast<size_t>(
        std::max(0, std::min(leadingCount(slice.hashindices.size(), inlierShare), maxPoints)));
    slice.superMedB.assign(slice.GlobRes.begin(),
                           slice.GlobRes.begin() + std::min(kept, slice.GlobRes.size()));
}
