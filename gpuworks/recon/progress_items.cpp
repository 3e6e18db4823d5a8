/*
 * Formats the status text of a run and gathers the coloured points that display its state.
 * visuPoints appends group after group to one ColouredPoints list through add, which keeps points
 * and colours the same length; visuValue then wraps that list as a psv value. storeStatus is
 * separate and changes only the item it is given.
 */
#include "progress_items.h"

#include <cmath>
#include <cstdio>
#include <iomanip>

#include "ConsoleLine.h"
#include "invariant.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "psv.h"
#include "reconData.h"
#include "recon_keys.h"
#include "recon_trace.h"

namespace {

constexpr double kVisuLimit = 1000.0;

const Point3f kWhite{255.0f, 255.0f, 255.0f};
const Point3f kGreen{0.0f, 255.0f, 0.0f};
const Point3f kRed{255.0f, 0.0f, 0.0f};
const Point3f kBlue{0.0f, 0.0f, 255.0f};
const Point3f kMagenta{255.0f, 0.0f, 255.0f};

double lengthOf(const Point3d& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

Point3f asFloat(const Point3d& p) {
    return Point3f{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Drops the fraction toward zero, so 254.9 becomes 254.
Point3f truncatedColour(const Point3d& c) {
    return Point3f{static_cast<float>(std::trunc(c.x)), static_cast<float>(std::trunc(c.y)),
                   static_cast<float>(std::trunc(c.z))};
}

void add(ColouredPoints& out, const Point3d& p, const Point3f& colour) {
    out.points.push_back(asFloat(p));
    out.colours.push_back(colour);
}

}  // namespace

std::string progressStatus(const reconData& state, int iteration, float sweepError) {
    INVARIANT(state.current != nullptr);
    // The cast to int comes before the subtraction, so an empty mapStart gives -1 instead of a
    // huge unsigned number, and the divisor falls back to 1. With 5 entries and a sweepError of
    // 2.0 the deviation is 0.5.
    const int gaps = static_cast<int>(state.mapStart.size()) - 1;
    const float D = gaps > 0 ? static_cast<float>(gaps) : 1.0f;
    const float deviation = sweepError / D;
    char text[160];
    std::snprintf(text, sizeof text, "angle=%.2f iter %d deviation %.2f div %d ",
                  state.current->fov, iteration, static_cast<double>(deviation), state.camsInc);
    return text;
}

void storeStatus(psv& item, const std::string& text) {
    if (item.type() != Struct) throw "MustBe pnt ";
    psv status;
    if (item.find("status", status) && status.type() == String) {
        status.rString() = text;
        return;
    }
    // Reached when status is missing or has another type; the old member goes first so that
    // declare can add a String under the same name.
    if (item.isFound("status")) item.remove("status", true);
    item.declare("status", text, true);
}

ColouredPoints visuPoints(const reconData& state, const pointCloudResult& result,
                          const Matrix<double>& T) {
    INVARIANT(state.current != nullptr);
    const sliceData& slice = *state.current;
    ColouredPoints out;
    // Slice points go through T before the length test, so the limit applies to the mapped
    // position. The track tables further down are added without T.
    for (const Point3d& p : transformPoints(T, slice.GlobRes))
        if (lengthOf(p) < kVisuLimit) add(out, p, kWhite);
    // Leaving here means a state without tracks needs neither the colour lists checked below nor
    // the maxPointTransLen key.
    if (state.vtable.empty()) return out;

    // The loops below index colours by point position, so each colour list must be at least as
    // long as its points; surplus colours are ignored.
    INVARIANT(state.pointColor.size() >= state.bigPointTable.size() &&
              result.bigBpDataColor.size() >= result.bigBpData.size() &&
              slice.bpDataColor.size() >= slice.bpData.size());
    const float maxPointTransLen = floatKey(iterateBlock(), "maxPointTransLen");
    for (const Point3d& p : state.bigCamTable)
        if (lengthOf(p) < kVisuLimit) add(out, p, kGreen);
    for (size_t t = 0; t < state.bigPointTable.size(); ++t) {
        const Point3d& p = state.bigPointTable[t];
        const double length = lengthOf(p);
        // The negated form also skips a NaN length, matching the other groups.
        if (!(length < kVisuLimit)) continue;
        add(out, p, length < maxPointTransLen ? truncatedColour(state.pointColor[t]) : kRed);
    }
    if (!result.bigBpData.empty()) {
        traceValue(result.bigBpData.size(), " cloudResults->bigBpData.size()");
        traceValue(result.bigBpDataColor.size(), " cloudResults->bigBpDataColor.size()");
        traceValue(state.bigPointTable.size(), " bigPointTableL.size()");
        traceValue(result.bigBpData.size(), " bigPointTableL.size()");
    }
    // No length limit applies from here on: result points, cameras and bpData are added however
    // far out they lie.
    for (size_t i = 0; i < result.bigBpData.size(); ++i)
        add(out, result.bigBpData[i], truncatedColour(result.bigBpDataColor[i]));
    const size_t cameras = slice.cid.size();
    for (size_t c = 0; c < cameras; ++c) {
        // The first camera is tested before the last, so a single camera comes out blue rather
        // than magenta.
        const Point3f& colour = c == 0 ? kBlue : c + 1 == cameras ? kMagenta : kWhite;
        add(out, transformPoint(T, slice.cid[c].centre), colour);
    }
    const std::vector<Point3d> bp = transformPoints(T, slice.bpData);
    for (size_t i = 0; i < bp.size(); ++i) add(out, bp[i], asFloat(slice.bpDataColor[i]));
    return out;
}

psv visuValue(const ColouredPoints& points) {
    if (!points.points.empty()) return point_cloud_value(points);
    psv empty;
    empty.init(Struct);
    return empty;
}
