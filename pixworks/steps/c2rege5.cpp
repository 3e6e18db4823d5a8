/*
 * Tracks corners over the last kHeld frames and draws the tracks into a copy of the newest one.
 * registerFrame takes the pixels into the ring, reads the corners and the transform, and shifts
 * the history; once that is full it matches, updates the point hash and draws. Index 0 is the
 * newest frame in the ring, in vs0 and in frameTransforms. The point hash exchanges its data with
 * an outgoing record after each history shift, and flush adds kHeld - 1 exchanges at the end, so
 * init must have succeeded before frames arrive.
 */
#include "c2rege5.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "TrackStoreBroken.h"
#include "cArray.h"
#include "corner_lists.h"
#include "drawing.h"
#include "err.h"
#include "event_type.h"
#include "header_keys.h"
#include "matrix_algebra.h"
#include "psv.h"
#include "time_count.h"
#include "trace_line.h"
#include "transform_compose.h"

namespace {

std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Chain record of vertex `index` of `frame`; link -1 and position 0 for none.
NsPointEntry chainRecord(const RegFrame& frame, int32_t index) {
    NsPointEntry record;
    record.link = index;
    if (index < 0) return record;
    const RegVertex& v = frame.vertices[index];
    record.x = v.x;
    record.y = v.y;
    // The head of the attributes is split by bytes: the first go to mask and those right after
    // them to secondWord. memcpy makes this independent of the alignment and type of attrHead.
    std::memcpy(&record.mask, v.attrHead, sizeof(record.mask));
    std::memcpy(&record.secondWord, v.attrHead + sizeof(record.mask), sizeof(record.secondWord));
    std::memcpy(record.attr, v.attr, sizeof(record.attr));
    return record;
}

// Two diagonals through the point, each reaching 2 pixels to either side in x and y.
void drawCross(float x, float y, uint16_t* pixels, int width, int height, uint16_t value) {
    drawLine(x + 2, y + 2, x - 2, y - 2, pixels, width, height, value);
    drawLine(x - 2, y + 2, x + 2, y - 2, pixels, width, height, value);
}

// Taken off the outgoing copy after registration, which reads the corners, the transform and the
// file name from the incoming item instead.
const char* const kRemovedKeys[] = {"vert", "verti", "vertAttr", "transform", "filename"};

}  // namespace

CpuRegE5::CpuRegE5() = default;
CpuRegE5::~CpuRegE5() = default;

const char* CpuRegE5::className() { return "CpuRegE5"; }

StepFrame::FrameIntake CpuRegE5::frameIntake() const {
    return {"c2rege5", {fmt::u_1x16, fmt::u_1x16n}};
}

void CpuRegE5::init(psv& header) {
    // A set-up that fails part way leaves the step not set up: no point hash
    // to drain.
    pendingFrames = 0;
    // putData takes a null point hash as the sign that the step is not set up, so it is made again
    // only after the settings are read and the textures exist.
    pointHash.reset();
    readFrameSize(header);
    MatchSettings settings;
    settings.dataX = frame.width;
    settings.dataY = frame.height;
    settings.bucket = optional_int(header, "corner", "bucket", 1, "c2rege5");
    settings.video = optional_int(header, "corner", "video", 1, "c2rege5");
    scale = optional_float(header, "corner", "scale", 1.0f, "c2rege5");
    best = optional_int(header, "corner", "best", 0, "c2rege5") != 0;
    const bool withAttr = optional_int(header, "corner", "attr", 0, "c2rege5") != 0;
    frame.format = checkFormat(header);

    remake(frameRing, frame, kHeld);
    for (int k = 0; k < kHeld; ++k) texturePixels(*frameRing, k).clear();
    remake(drawImage, frame, 1);
    pointHash = std::make_unique<PointHash>(withAttr, frame.width, frame.height);
    // The number of empty records flush will send. It is fixed here and does not depend on how
    // many frames arrive.
    pendingFrames = kHeld - 1;
    // Frames of the former stream must not be matched with the new one. A null last entry of vs0
    // also tells registerFrame that the history is still filling.
    for (int k = 0; k < kHeld; ++k) {
        vs0[k].reset();
        frameTransforms[k].reset();
    }
    matcher.configure(settings);
    psv copy = deepCopy(header);
    forward(copy);
}

void CpuRegE5::putData(psv& item) {
    const int64_t started = time_count();
    requireSetUp(pointHash != nullptr);
    psv outgoing = deepCopy(item);
    try {
        // The handle and the removed keys are dealt with after the try block, so an item whose
        // registration failed still goes on with the draw image whenever goOnAfterFailure returns.
        registerFrame(item, outgoing);
    } catch (const TrackStoreBroken& broken) {
        // Caught ahead of the general handler, because a point hash out of step with the history
        // must end in an error instead of going on with the next frame. The caller receives the
        // text, not the struct.
        throw broken.text;
    } catch (...) {
        trace_text("catch(...)");
        goOnAfterFailure();
    }
    for (const char* key : kRemovedKeys) outgoing.remove(key, false);
    setHandle(outgoing, textureHandle(*drawImage));
    passTimed(outgoing, started);
}

void CpuRegE5::registerFrame(psv& item, psv& outgoing) {
    psv fileName;
    if (item.find("filename", fileName) && fileName.type() == String) pointHash->fileNames[0] = fileName.rString();
    takeInFrame(item);
    CornerLists lists = readCornerLists(item);
    const Matrix<float> transform = readFrameTransform(item);
    // The pairs are one flat list with two entries per edge, so 6 entries make 3 edges.
    shiftHistory(buildRegFrame(std::move(lists.vertices), lists.pairs.data(),
                               static_cast<int>(lists.pairs.size() / 2)),
                 transform);
    // The oldest place stays null until kHeld frames have been registered since the header. Until
    // then the point hash still gets its exchange, with a count of 0, and nothing is matched or
    // drawn.
    if (vs0[kHeld - 1] == nullptr) {
        pointHash->exchangeNsData(outgoing, 0);
        return;
    }
    // The point hash shifts with the history, also when matching fails.
    const int count = static_cast<int>(vs0[0]->vertices.size());
    std::vector<int32_t> matches[kHeld];
    int counts[kHeld] = {};
    try {
        matchHistory(matches, counts);
    } catch (...) {
        pointHash->exchangeNsData(outgoing, count);
        throw;
    }
    pointHash->exchangeNsData(outgoing, count);
    // Needs the exchange above to have happened, since it compares the size of each index table
    // with the frame now at the same place in the history.
    fillChains(matches);
    pointHash->buildCellTable();
    const int entries = drawTracks();
    // Printed only when fewer than 100 tracks were drawn and the matcher also reported no match
    // with the frame three back.
    if (entries < 100 && counts[3] == 0) printDiagnostics(entries);
}

void CpuRegE5::takeInFrame(psv& item) {
    const FrameShape samples(frame.width, frame.height, fmt::u_1x16);
    const uint32_t incoming = checkedHandle(item, samples);
    // The ring arrays are checked as well as the incoming one, since they change places with the
    // producer's arrays. All checks come before the first exchange, so a refused frame leaves the
    // ring in its order.
    for (int k = 0; k < kHeld; ++k) {
        const std::string why = samples.mismatch(texturePixels(*frameRing, k), "c2rege5 frame ring");
        if (!why.empty()) err("%s", why.c_str());
    }
    cArray& draw = texturePixels(*drawImage);
    if (!samples.fits(draw)) err("%s", samples.mismatch(draw, "c2rege5 draw image").c_str());
    // Carries the oldest array down to texture 0, where the next line trades it for the incoming
    // frame; the producer gets the oldest array back.
    for (int k = kHeld - 1; k > 0; --k) ex(textureHandle(*frameRing, k), textureHandle(*frameRing, k - 1));
    ex(textureHandle(*frameRing, 0), incoming);
    // The tracks are drawn on this copy, so the frame held in the ring keeps its own pixels.
    std::memcpy(texturePixels(*drawImage).data, texturePixels(*frameRing, 0).data, samples.bytes());
}

// Vertices and transforms move together, so place k of both belongs to the same frame. Going from
// the oldest place down keeps an entry from being overwritten before it has moved on.
void CpuRegE5::shiftHistory(RegFrame newest, const Matrix<float>& transform) {
    for (int k = kHeld - 1; k > 0; --k) {
        vs0[k] = std::move(vs0[k - 1]);
        frameTransforms[k] = std::move(frameTransforms[k - 1]);
    }
    vs0[0] = std::make_unique<RegFrame>(std::move(newest));
    frameTransforms[0] = std::make_unique<Matrix<float>>(transform);
}

void CpuRegE5::matchHistory(std::vector<int32_t> (&matches)[kHeld], int (&counts)[kHeld]) {
    // Frame 1 is matched with transform 0 alone, frame 2 with multiply(transform 1, transform 0),
    // and each older frame with one more factor in front. The newest frame is the first operand of
    // every match, and matches[0] stays empty.
    Matrix<float> composed = *frameTransforms[0];
    for (int i = 1; i < kHeld; ++i) {
        counts[i] = matcher.matchFrames(*vs0[0], *vs0[i], matches[i], composed);
        composed = multiply(*frameTransforms[i], composed);
    }
}

// Builds one chain per vertex of the newest frame: place 0 is the vertex itself and place i its
// partner in frame i, or an empty record where the match is negative. Each of the match lists from
// 1 on must therefore have as many entries as matches[1].
void CpuRegE5::fillChains(const std::vector<int32_t> (&matches)[kHeld]) {
    const int n = static_cast<int>(matches[1].size());
    pointHash->chains.clear();
    if (n == 0) return;
    for (int h = 0; h < kHeld; ++h) {
        std::vector<int32_t>& index = pointHash->indexToHash[h];
        const size_t size = vs0[h]->vertices.size();
        // An empty table is filled with -1, the value drawTracks skips. A table that has entries
        // must match its frame in size, since its positions stand for that frame's vertices.
        if (index.empty()) {
            index.assign(size, -1);
        } else if (index.size() != size) {
            trace_line(std::to_string(index.size()), "indexToHash[h].size()");
            trace_line(std::to_string(size), "table_size[h]");
            throw TrackStoreBroken{"c2rege5: an index table of the point hash is out of step with its frame"};
        }
    }
    pointHash->chains.resize(n);
    for (int j = 0; j < n; ++j) {
        PointChain& chain = pointHash->chains[j];
        chain[0] = chainRecord(*vs0[0], j);
        for (int i = 1; i < kHeld; ++i) chain[i] = chainRecord(*vs0[i], matches[i][j]);
    }
}

// Returns the number of tracks that reach the frame three back. Those get a line and a cross of
// value 255; points touched only in the newest frame get a cross of 65535 and are not counted.
int CpuRegE5::drawTracks() {
    cArray& draw = texturePixels(*drawImage);
    auto* pixels = reinterpret_cast<uint16_t*>(draw.data);
    const int width = frame.width;
    const int height = frame.height;
    int entries = 0;
    for (int32_t slot : pointHash->indexToHash[0]) {
        if (slot == -1) continue;
        const NsPointEntry& e0 = pointHash->entry(0, slot);
        const NsPointEntry& e3 = pointHash->entry(3, slot);
        if (e0.btouch == 0) continue;
        const float x = e0.x;
        const float y = e0.y;
        if (e3.btouch != 0) {
            // With scale 2, a point at x 100 that was at 94 three frames ago gets a line to 88.
            drawLine(x, y, x + (e3.x - x) * scale, y + (e3.y - y) * scale, pixels, width, height, 255);
            drawCross(x, y, pixels, width, height, 255);
            ++entries;
        } else {
            drawCross(x, y, pixels, width, height, 65535);
        }
    }
    return entries;
}

void CpuRegE5::printDiagnostics(int entries) const {
    trace_line(std::to_string(entries), "cntEntries");
    for (int k = 0; k < 12; ++k) {
        // Averages the two newest frames, so means of 0.012 and 0.004 give 0.008 and the attribute
        // is marked as nearly empty.
        const float val = (vs0[0]->attrMean[k] + vs0[1]->attrMean[k]) * 0.5f;
        trace_line(number_text(val), "val");
        if (val < 0.01f) {
            trace_text("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
            trace_line(std::to_string(k), "k");
        }
    }
    printMatrix("Trans0", *frameTransforms[0]);
    printMatrix("Trans1", *frameTransforms[1]);
    trace_line(std::to_string(vs0[0]->vertices.size()), "vs0[0]->vertices.size()");
    trace_line(std::to_string(vs0[0]->edges.size()), "vs0[0]->edges.size()");
    trace_line(std::to_string(vs0[1]->vertices.size()), "vs0[1]->vertices.size()");
    trace_line(std::to_string(vs0[1]->edges.size()), "vs0[1]->edges.size()");
}

// Sends the drained records before the end item, so that it comes last. If draining fails, the
// remaining records are dropped, but the end item is still passed to StepBase::flush before the
// error is thrown on.
void CpuRegE5::flush(psv& end) {
    trace_text("go flush");
    try {
        while (pendingFrames > 0) {
            --pendingFrames;
            psv drain = deepCopy(end);
            // A drained record carries no frame, also when the end item does
            // (a camera's last frame).
            drain.remove("handle", false);
            drain.remove("data", false);
            // A count of 0 means that no new vertices come in with this exchange.
            pointHash->exchangeNsData(drain, 0);
            setEventType(drain, CT_DATA);
            drain.print("send out::");
            forward(drain);
        }
    } catch (const TrackStoreBroken& broken) {
        pendingFrames = 0;
        psv last = deepCopy(end);
        StepBase::flush(last);
        throw broken.text;
    } catch (...) {
        pendingFrames = 0;
        psv last = deepCopy(end);
        StepBase::flush(last);
        throw;
    }
    psv last = deepCopy(end);
    setEventType(last, CT_END);
    StepBase::flush(last);
}

// Angle in radians that turns a onto b, from the cross and the dot product: a = (1, 0) and b = (0,
// 1) give pi / 2, and swapping them gives -pi / 2. The vectors need not have unit length.
float CpuRegE5::signedAngle(float ax, float ay, float bx, float by) {
    return std::atan2(ax * by - ay * bx, ax * bx + ay * by);
}

// Prints how well the attributes of matched vertices agree between two neighbouring held frames.
// It returns without printing unless ind1 is ind0 + 1, both frames are held and match has one
// entry per vertex of the first.
void CpuRegE5::printMatchAgreement(int ind0, int ind1, const std::vector<int32_t>& match) const {
    if (ind1 != ind0 + 1 || ind0 < 0 || ind1 >= kHeld || vs0[ind0] == nullptr || vs0[ind1] == nullptr) return;
    const RegFrame& f0 = *vs0[ind0];
    const RegFrame& f1 = *vs0[ind1];
    if (match.size() != f0.vertices.size()) return;
    float threshold[12];
    // Both frames share the thresholds, so a difference in code comes from the vertices and not
    // from the frame means.
    for (int c = 0; c < 12; ++c) threshold[c] = (f0.attrMean[c] + f1.attrMean[c]) / 2;
    // One bit per attribute above its threshold: if only attributes 0 and 2 are above, the code is
    // 5.
    auto code = [&](const RegVertex& v) {
        int bits = 0;
        for (int c = 0; c < 12; ++c) bits |= v.attr[c] > threshold[c] ? 1 << c : 0;
        return bits;
    };
    // Compares the two ends of an edge with each other, so unlike code it does not depend on the
    // thresholds.
    auto order = [](const RegVertex& a, const RegVertex& b) {
        int bits = 0;
        for (int c = 0; c < 12; ++c) bits |= a.attr[c] > b.attr[c] ? 1 << c : 0;
        return bits;
    };
    // Prints the share that agrees: 30 agreeing and 10 disagreeing give 0.75.
    auto ratio = [](int agree, int disagree) {
        trace_line(number_text(static_cast<float>(agree) / static_cast<float>(agree + disagree)),
                   "float(cntCoint)/(cntCoint+cntCointN)");
    };
    // An index beyond the second frame's vertices counts as no partner, so the lookups below stay
    // in range.
    const auto partnerOf = [&](int32_t i) { return match[i] >= 0 && match[i] < static_cast<int32_t>(f1.vertices.size()) ? match[i] : -1; };
    trace_line(std::to_string(f0.vertices.size()), "vs0[ind0]->vertices.size()");
    int codeAgree = 0, codeDisagree = 0, headAgree = 0, headDisagree = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(f0.vertices.size()); ++i) {
        const int32_t p = partnerOf(i);
        if (p < 0) continue;
        const RegVertex& v = f0.vertices[i];
        const RegVertex& w = f1.vertices[p];
        (code(v) == code(w) ? codeAgree : codeDisagree) += 1;
        (std::memcmp(v.attrHead, w.attrHead, sizeof(v.attrHead)) == 0 ? headAgree : headDisagree) += 1;
    }
    ratio(codeAgree, codeDisagree);
    ratio(headAgree, headDisagree);
    if (f0.edges.empty()) return;
    trace_line(std::to_string(f0.edges.size()), "vs0[ind0]->edges.size()");
    trace_line(std::to_string(f0.edgesSet.size()), "vs0[ind0]->edgesSet.size()");
    int edgeAgree = 0, edgeDisagree = 0, orderAgree = 0, orderDisagree = 0;
    for (const RegEdge& edge : f0.edges) {
        const int32_t pa = partnerOf(edge.a);
        const int32_t pb = partnerOf(edge.b);
        // An edge counts only when both ends have partners. The partners are then compared in the
        // same direction, a with wa and b with wb, since order depends on which end comes first.
        if (pa < 0 || pb < 0) continue;
        const RegVertex& a = f0.vertices[edge.a];
        const RegVertex& b = f0.vertices[edge.b];
        const RegVertex& wa = f1.vertices[pa];
        const RegVertex& wb = f1.vertices[pb];
        (code(a) == code(wa) && code(b) == code(wb) ? edgeAgree : edgeDisagree) += 1;
        (order(a, b) == order(wa, wb) ? orderAgree : orderDisagree) += 1;
    }
    ratio(edgeAgree, edgeDisagree);
    ratio(orderAgree, orderDisagree);
}
