/*
 * Turns a coloured triangle mesh into an OpenFlight byte stream. The palette comes first, because
 * the palette and face records take values from it: one pass converts the colours and widens the
 * chroma range, a second bins the entries within the finished range, and a third derives
 * intensities from each bin's front entry. The range is the caller's own or one shared by the
 * process under a mutex. The records then go out in file order through a buffered output.
 */
#include "openflight_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ConsoleLine.h"
#include "err.h"
#include "openflight_records.h"
#include "output_file.h"

namespace {

// The process-wide range and its lock.
struct ProcessRange {
    std::mutex lock;
    FltChromaRange range;
};

ProcessRange& process_range() {
    static ProcessRange shared;
    return shared;
}

// trunc(c + 0.5), taken within the int range (NaN as 0).
int rounded_channel(double c) {
    double shifted = std::trunc(c + 0.5);
    // NaN has to be caught before the cast, which is undefined for it. 254.5 gives 255, while -1.2
    // gives 0 because truncation goes toward zero.
    if (std::isnan(shifted)) return 0;
    return static_cast<int>(std::clamp(shifted, -2147483648.0, 2147483647.0));
}

// trunc((c - low) / (high - low) * 31) for a range that holds something,
// else 0; `outside` is set for a position that is not within 0 to 31.
int bin_position(float c, float low, float high, bool& outside) {
    // A range of a single value also ends here, as its zero width cannot be divided by; the
    // negated test catches NaN bounds too.
    if (!(high > low)) return 0;
    // Within 0 to 1, a chroma of 0.5 gives trunc(15.5) = 15; the upper bound itself gives 31.
    float position = std::trunc((c - low) / (high - low) * 31.0f);
    if (position >= 0.0f && position <= 31.0f) return static_cast<int>(position);
    outside = true;
    return position > 31.0f ? 31 : 0;
}

void print_outside(int i, int palEntryInd, const FltPaletteEntry& e, int cbPos, int crPos,
                   const FltChromaRange& range) {
    char line[512];
    std::snprintf(
        line, sizeof(line),
        "ind=%d, palEntryInd=%d, cB=%f, cR=%f, cbPos=%d, crPos=%d, minCb=%f, maxCb=%f, minCr=%f, "
        "maxCr=%f\n",
        i, palEntryInd, e.cB, e.cR, cbPos, crPos, range.minCb, range.maxCb, range.minCr,
        range.maxCr);
    ConsoleLine() << line << std::flush;
}

void set_intensities(FltPaletteBuilder& builder) {
    for (const std::deque<int>& bin : builder.bins) {
        if (bin.empty()) continue;
        FltPaletteEntry& front = builder.entries[static_cast<size_t>(bin.front())];
        front.intensity = 127;
        const float frontValue = front.value;
        const float reciprocal = frontValue == 0.0f ? 0.0f : 1.0f / frontValue;
        for (size_t k = 1; k < bin.size(); ++k) {
            FltPaletteEntry& e = builder.entries[static_cast<size_t>(bin[k])];
            // With a front of value 1, an entry of 128 / 255 gives 63.75 + 0.5, truncated to 64.
            float scaled = std::trunc(e.value * 127.0f * reciprocal + 0.5f);
            e.intensity =
                frontValue == 0.0f ? 0 : static_cast<int>(std::clamp(scaled, 0.0f, 127.0f));
        }
    }
}

}  // namespace

void FltChromaRange::widen(float cB, float cR) {
    // Separate tests, not else-if: the first chroma put into an empty range has to set both ends,
    // so cB = 0.4 makes minCb and maxCb 0.4.
    if (cR < minCr) minCr = cR;
    if (cR > maxCr) maxCr = cR;
    if (cB < minCb) minCb = cB;
    if (cB > maxCb) maxCb = cB;
}

FltChroma rgbToChroma(int r, int g, int b) {
    FltChroma chroma;
    if (r == 0 && g == 0 && b == 0) return chroma;
    const float fr = static_cast<float>(r), fg = static_cast<float>(g), fb = static_cast<float>(b);
    // For channels of 0 or more the cases give cR in separate intervals: 0 to 0.2708 for red,
    // 0.302 to 0.604 for green, about 0.667 to 1 for blue. (200, 100, 50) and (100, 50, 25) both
    // give cB = 0.5 and cR = 0.0677.
    if (r >= g && r >= b) {
        chroma = {fg / fr, (fb / fr) * 0.2708f, fr};
    } else if (g >= b) {
        chroma = {fr / fg, (fb / fg + 1.0f) * 0.302f, fg};
    } else {
        chroma = {fr / fb, (fg / fb + 2.0f) * 0.33333334f, fb};
    }
    chroma.value *= 0.003921569f;
    return chroma;
}

void initPaletteEntry(FltPaletteEntry& entry, int r, int g, int b, int ind, FltChromaRange& range) {
    entry.r = r;
    entry.g = g;
    entry.b = b;
    entry.ind = ind;
    FltChroma chroma = rgbToChroma(r, g, b);
    entry.cB = chroma.cB;
    entry.cR = chroma.cR;
    entry.value = chroma.value;
    range.widen(entry.cB, entry.cR);
}

void binPaletteEntry(FltPaletteBuilder& builder, int i, const FltChromaRange& range) {
    FltPaletteEntry& entry = builder.entries[static_cast<size_t>(i)];
    bool outside = false;
    int cbPos = bin_position(entry.cB, range.minCb, range.maxCb, outside);
    int crPos = bin_position(entry.cR, range.minCr, range.maxCr, outside);
    entry.palEntryInd = crPos * 32 + cbPos;
    if (outside) print_outside(i, entry.palEntryInd, entry, cbPos, crPos, range);
    std::deque<int>& bin = builder.bins[static_cast<size_t>(entry.palEntryInd)];
    // Comparing with the front is enough, as it is already the brightest; the rest stays unsorted.
    // Values 0.2, 0.8, 0.5 end as 0.8, 0.2, 0.5.
    if (!bin.empty() && entry.value > builder.entries[static_cast<size_t>(bin.front())].value) {
        bin.push_front(i);
    } else {
        bin.push_back(i);
    }
}

void buildColorPalette(FltPaletteBuilder& builder, const std::vector<Point3d>& colours,
                       FltChromaRange& range) {
    builder.entries.resize(colours.size());
    for (size_t t = 0; t < colours.size(); ++t) {
        const Point3d& c = colours[t];
        initPaletteEntry(builder.entries[t], rounded_channel(c.x), rounded_channel(c.y),
                         rounded_channel(c.z), static_cast<int>(t), range);
    }
    // A loop of its own, since the first one is still widening the range: binned there, two equal
    // chromas could land in different bins.
    for (size_t i = 0; i < builder.entries.size(); ++i)
        binPaletteEntry(builder, static_cast<int>(i), range);
    set_intensities(builder);
}

void buildColorPalette(FltPaletteBuilder& builder, const std::vector<Point3d>& colours) {
    ProcessRange& shared = process_range();
    // Held over both passes, so that no other export widens the range between them. The overload
    // called below takes no lock; this mutex is not recursive.
    std::lock_guard<std::mutex> held(shared.lock);
    buildColorPalette(builder, colours, shared.range);
}

FltChromaRange processChromaRange() {
    ProcessRange& shared = process_range();
    std::lock_guard<std::mutex> held(shared.lock);
    return shared.range;
}

std::vector<Point3d> as_doubles(const std::vector<Point3f>& points) {
    std::vector<Point3d> doubles(points.size());
    for (size_t i = 0; i < points.size(); ++i) doubles[i] = {points[i].x, points[i].y, points[i].z};
    return doubles;
}

void writeOpenFlight(const std::vector<Point3d>& vertices,
                     const std::vector<TriangleIndex>& triangles,
                     const std::vector<Point3d>& colours, const std::string& name) {
    if (vertices.size() > kMaxOpenFlightVertices) {
        err("%s", ("cannot write " + name + ": " + std::to_string(vertices.size()) +
                   " vertices are more than an OpenFlight vertex palette holds (" +
                   std::to_string(kMaxOpenFlightVertices) + ")")
                      .c_str());
    }
    OutputFile file(name);
    FltHeader().write(file);
    FltPaletteBuilder palette;
    // Entry t belongs to colours[t], so the face loop needs at least as many colours as triangles.
    buildColorPalette(palette, colours);
    FltColorPalette(palette).write(file);
    FltVertexPalette(static_cast<uint32_t>(vertices.size()), 40).write(file);
    for (const Point3d& p : vertices) FltColorVertex(p.x, p.y, p.z).write(file);
    const FltPushLevel push;
    const FltPopLevel pop;
    FltGroup outer;
    std::memcpy(outer.id, "g0", 2);
    FltGroup inner;
    std::memcpy(inner.id, "g1", 2);
    FltObject object;
    // Four bytes, because the constructor's id is "obj0": copying two would leave "o0j0".
    std::memcpy(object.id, "o0\0\0", 4);
    push.write(file);
    outer.write(file);
    push.write(file);
    inner.write(file);
    push.write(file);
    object.write(file);
    push.write(file);
    for (size_t t = 0; t < triangles.size(); ++t) {
        const FltPaletteEntry& entry = palette.entries[t];
        const Point3d& c = colours[t];
        // The face takes the colour unrounded: a channel of 254.6 is 255 in the palette entry but
        // 254 in packedColor.
        FltFace(static_cast<uint32_t>(t), c.x, c.y, c.z, entry.intensity, entry.palEntryInd)
            .write(file);
        push.write(file);
        FltVertexList(triangles[t].i0, triangles[t].i1, triangles[t].i2).write(file);
        pop.write(file);
    }
    // These match the four pushes before the loop; the ones inside it are balanced per triangle.
    for (int level = 0; level < 4; ++level) pop.write(file);
    file.finish();
}
