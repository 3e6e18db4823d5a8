/*
 * Registers each frame's corners against those of the frame before and draws the surviving pairs
 * into a copy of the frame. init sizes the textures and empties the corner history, and putData
 * refuses to run before it. For each frame putData exchanges the pixels into a two-frame ring,
 * copies them to the drawing and, if corners came along, moves current to previous and calls
 * registerFrames. The pairs run from there through the estimator and the edge vote to drawMatches.
 */
#include "c2rege.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ConsoleLine.h"
#include "RobustEstimator.h"
#include "cArray.h"
#include "drawing.h"
#include "edge_vote.h"
#include "header_keys.h"
#include "psv.h"
#include "trace_line.h"

namespace {

// The inlier radius and fine-grid cell: one pixel per 128 of width, at
// least one.
int32_t cellOf(int32_t width) { return std::max<int32_t>(1, width / 128); }

void countLine(size_t value, const char* tag) { trace_line(std::to_string(value), tag); }

// The estimator's descriptor limits suit the gradient attributes; the
// corners carry them only when the corner step's "corner"."fastAttr" is 0
// (absent, it is 1: the pyramid attributes).
void noteCornerAttributes(const psv& header) {
    const int fastAttr = optional_int(header, "corner", "fastAttr", 1, "c2rege");
    if (fastAttr == 0) return;
    ConsoleLine()
        << "c2rege: \"corner\".\"fastAttr\" is " << fastAttr
        << ": the corners carry ccorner5's pyramid attributes and c2rege registers next to none of"
           " them; it needs the gradient attributes, \"corner\".\"fastAttr\" = 0\n";
}

}  // namespace

CpuRegE::~CpuRegE() = default;

const char* CpuRegE::className() { return "CpuRegE"; }

StepFrame::FrameIntake CpuRegE::frameIntake() const { return {"c2rege", {}}; }

void CpuRegE::init(psv& header) {
    eMode mode = checkFormat(header, fmt::f_1x32);
    readFrameSize(header, mode);
    scale = optional_float(header, "corner", "scale", 1.0f, "c2rege");
    noteCornerAttributes(header);
    remake(frameRing, frame, 2);
    remake(drawImage, frame, 1);
    // Corners of the former stream may belong to another frame size, so the first frame after a
    // header has nothing to be registered against.
    current.reset();
    previous.reset();
    psv announced = deepCopy(header);
    forward(announced);
}

void CpuRegE::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(frameRing != nullptr && drawImage != nullptr);
    checkedHandle(item, frame);
    psv outgoing = deepCopy(item);
    // Swapping first puts the frame before at texture 1 and the older array at texture 0, where
    // exchangeIn then trades it for the incoming one.
    ex(textureHandle(*frameRing, 1), textureHandle(*frameRing, 0));
    exchangeIn(item, *frameRing, 0, frame);
    cArray& drawing = texturePixels(*drawImage);
    std::memcpy(drawing.data, texturePixels(*frameRing, 0).data, static_cast<size_t>(frame.bytes()));
    try {
        auto corners = std::make_unique<CornerArrays>();
        if (readCornerArrays(outgoing, *corners)) {
            // The history moves before the registration runs, so if that throws, the next frame is
            // still compared with this one.
            previous = std::move(current);
            current = std::move(corners);
            if (previous) registerFrames(*current, *previous, drawing);
        }
    } catch (...) {
        goOnAfterFailure();
    }
    setHandle(outgoing, textureHandle(*drawImage));
    passTimed(outgoing, started);
}

void CpuRegE::registerFrames(const CornerArrays& now, const CornerArrays& before, cArray& drawing) {
    countLine(now.vertices.size(), "vv0->size()");
    countLine(static_cast<size_t>(now.indexEntries), "tt0->size()");
    countLine(now.edges.size(), "vs0.edges.size()");
    countLine(before.edges.size(), "vs1.edges.size()");
    countLine(static_cast<size_t>(frame.width), "W");
    RobustEstimator estimator;
    estimator.width = frame.width;
    estimator.height = frame.height;
    // With integer division a width of 1920 gives 15, while a width of 100 gives 0 and is raised
    // to 1.
    estimator.RDIST = estimator.cellSize = cellOf(frame.width);
    estimator.estimate(now.features, before.features);
    std::vector<int32_t> matches = estimator.matches;
    const int unic = keepMatchesAlongEdges(now.vertices, before.vertices, now.edges, matches);
    countLine(static_cast<size_t>(unic), "unic");
    drawMatches(now, before, matches, drawing);
}

// An entry of matches belongs to the current corner of the same index and holds an index into the
// previous corners, negative for no partner.
void CpuRegE::drawMatches(const CornerArrays& now, const CornerArrays& before, const std::vector<int32_t>& matches,
                          cArray& drawing) const {
    // The pixels are written as uint16_t below, which holds for this layout alone.
    if (frame.element() != Ushort || frame.channels() != 1) return;
    uint16_t* pixels = reinterpret_cast<uint16_t*>(drawing.data);
    const int w = frame.width, h = frame.height;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (matches[i] < 0) continue;
        const float x = now.vertices[i].x, y = now.vertices[i].y;
        const float u = before.vertices[matches[i]].x, v = before.vertices[matches[i]].y;
        // With scale 1 the line ends at the previous position; with scale 2, a corner at x 100
        // that was at 110 gets a line to 120.
        drawLine(x, y, x + (u - x) * scale, y + (v - y) * scale, pixels, w, h, 255);
        drawLine(x + 2, y + 2, x - 2, y - 2, pixels, w, h, 65535);
        drawLine(x - 2, y + 2, x + 2, y - 2, pixels, w, h, 65535);
    }
}
