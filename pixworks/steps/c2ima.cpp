/*
 * Joins the newest frames of a stream into one wide image, newest at the left. init fixes the
 * factor and makes a history of that many textures plus the wide one; putData needs both. Each
 * frame ages the history by exchanging handles, so pixels are copied only when combineRows writes
 * the wide image.
 */
#include "c2ima.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "cArray.h"
#include "err.h"
#include "header_keys.h"
#include "psv.h"

namespace {

constexpr int kMostFrames = 10;

}  // namespace

CpuCombine::~CpuCombine() = default;

const char* CpuCombine::className() { return "CpuCombine"; }

StepFrame::FrameIntake CpuCombine::frameIntake() const { return {"c2ima", {}}; }

void CpuCombine::init(psv& header) {
    int newFactor = optional_int(header, "combine", "factor", 2, "c2ima");
    require_within("c2ima", "combine.factor", newFactor, 1, kMostFrames);
    eMode mode = checkFormat(header, fmt::f_1x32);
    readFrameSize(header, mode);
    if (int64_t{frame.width} * newFactor > FrameShape::kMaxSide) {
        err("%s", ("c2ima: [dataX] " + std::to_string(frame.width) + " times [combine.factor] " +
                   std::to_string(newFactor) + " is wider than " +
                   std::to_string(FrameShape::kMaxSide) + " pixels")
                      .c_str());
    }
    // Stored only once the range and width checks have passed, because ageHistory and combineRows
    // index the history by it.
    factor = newFactor;
    FrameShape wide(frame.width * factor, frame.height, mode);
    remake(history, frame, factor);
    remake(combined, wide, 1);
    psv announced = deepCopy(header);
    wide.writeSize(announced);
    forward(announced);
}

void CpuCombine::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(history != nullptr && combined != nullptr);
    checkedHandle(item, frame);
    psv outgoing = deepCopy(item);
    ageHistory();
    exchangeIn(item, *history, 0, frame);
    combineRows();
    setHandle(outgoing, textureHandle(*combined));
    passTimed(outgoing, started);
}

void CpuCombine::ageHistory() {
    // Runs from the oldest end down, so the oldest array sinks to texture 0: with factor 3, A B C
    // becomes A C B, then C A B.
    for (int k = factor - 2; k >= 0; --k) ex(textureHandle(*history, k + 1), textureHandle(*history, k));
}

void CpuCombine::combineRows() {
    const cArray* frames[kMostFrames];
    for (int i = 0; i < factor; ++i) frames[i] = &texturePixels(*history, i);
    cArray& out = texturePixels(*combined);
    const size_t rowBytes = static_cast<size_t>(frame.rowBytes());
    const int rowElements = static_cast<int>(frame.rowElements());
    for (int y = 0; y < frame.height; ++y) {
        for (int i = 0; i < factor; ++i) {
            // The column offset counts elements, not pixels, so frame i starts i whole rows of
            // elements to the right.
            std::memcpy(out.getOffset(i * rowElements, y, 0), frames[i]->getOffset(0, y, 0), rowBytes);
        }
    }
}
