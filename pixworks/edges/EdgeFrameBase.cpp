/*
 * Checks stream headers and hands out a pointer to each item's samples, either after swapping the
 * frame into the step's own texture or in place. The setUp flag gates both ways: it drops when a
 * header starts and rises only in finishSetUp, so a header that fails midway leaves the step
 * refusing items.
 */
#include "EdgeFrameBase.h"

#include "cArray.h"
#include "header_keys.h"
#include "psv.h"

EdgeFrameBase::EdgeFrameBase(const char* step) : step(step) {}

StepFrame::FrameIntake EdgeFrameBase::frameIntake() const {
    return {step, {fmt::u_1x16, fmt::u_1x16n}};
}

void EdgeFrameBase::readFrameHeader(psv& header, int minimumSide) {
    setUp = false;
    const FrameShape shape = FrameShape::fromHeader(header, stepName());
    require_at_least(stepName(), "dataX", shape.width, minimumSide);
    require_at_least(stepName(), "dataY", shape.height, minimumSide);
    videoFormat = header.isFound("VideoFormat");
    psv format;
    const bool named = header.find("dataFormat", format) && format.type() == String;
    if (!named || getDataFormat(format.rString()) == fmt::none) markNoFormat(header);
    // Textures and later frame checks both take this shape, so they cannot disagree about size or
    // format.
    frame = FrameShape(shape.width, shape.height, fmt::u_1x16);
}

void EdgeFrameBase::makeFrameTextures() {
    remake(frameTextures, frame, 1);
    remake(spareTextures, frame, 1);
}

void EdgeFrameBase::finishSetUp(psv& header) {
    setUp = true;
    forward(header);
}

uint16_t* EdgeFrameBase::exchangeFrame(psv& item) {
    requireSetUp(setUp);
    exchangeIn(item, *frameTextures, 0, frame);
    return reinterpret_cast<uint16_t*>(texturePixels(*frameTextures).getOffset(0, 0, 0));
}

uint16_t* EdgeFrameBase::frameInPlace(psv& item) {
    requireSetUp(setUp);
    const uint32_t handle = checkedHandle(item, frame);
    return reinterpret_cast<uint16_t*>(getPhA(handle)->getOffset(0, 0, 0));
}
