#include "EdgeStepFrame.h"

#include "cArray.h"
#include "header_keys.h"
#include "psv.h"
#include "time_count.h"
#include "transform_compose.h"

EdgeStepFrame::EdgeStepFrame(const char* step) : step(step) {}

StepFrame::FrameIntake EdgeStepFrame::frameIntake() const {
    return {step, {fmt::u_1x16, fmt::u_1x16n}};
}

void EdgeStepFrame::init(psv& header) {
    FrameShape shape = FrameShape::fromHeader(header, stepName());
    require_at_least(stepName(), "dataX", shape.width, 1);
    require_at_least(stepName(), "dataY", shape.height, 1);
    debug = optional_int(header, "canny5", "debug", 0, stepName());
    videoFormat = header.isFound("VideoFormat");
    resetFrameState();
    psv format;
    const bool named = header.find("dataFormat", format) && format.type() == String;
    if (!named || getDataFormat(format.rString()) == fmt::none) markNoFormat(header);
    frame = FrameShape(shape.width, shape.height, fmt::u_1x16);
    remake(frameTextures, frame, 1);
    remake(spareTextures, frame, 1);
    lastTransform = identityMatrixF(3);
    startUp();
    forward(header);
}

void EdgeStepFrame::putData(psv& item) {
    const int64_t started = time_count();
    requireSetUp(frameTextures != nullptr);
    psv out = deepCopy(item);
    exchangeIn(item, *frameTextures, 0, frame);
    uint16_t* samples =
        reinterpret_cast<uint16_t*>(texturePixels(*frameTextures).getOffset(0, 0, 0));
    processFrame(out, samples);
    setHandle(out, textureHandle(*frameTextures));
    passTimed(out, started);
}

void EdgeStepFrame::writeTransform(psv& out, const Matrix<float>& M, float translationScale) {
    cArray values(Float, 3, 3, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            float v = M[y][x];
            if (x == 2 && y < 2) v *= translationScale;
            *reinterpret_cast<float*>(values.getOffset(x, y, 0)) = v;
        }
    }
    out.declare("transform", values, true);
}
