/*
 * Runs a transform-estimating step on each frame inside the step's own texture and passes on a
 * copy of the item, to which the step adds its members. Each header restarts the step's kept state
 * and sets lastTransform to identity.
 */
#include "EdgeStepFrame.h"

#include "cArray.h"
#include "header_keys.h"
#include "psv.h"
#include "time_count.h"
#include "transform_compose.h"

EdgeStepFrame::EdgeStepFrame(const char* step) : EdgeFrameBase(step) {}

void EdgeStepFrame::init(psv& header) {
    readFrameHeader(header, 1);
    debug = optional_int(header, "canny5", "debug", 0, stepName());
    resetFrameState();
    makeFrameTextures();
    lastTransform = identityMatrixF(3);
    startUp();
    finishSetUp(header);
}

void EdgeStepFrame::putData(psv& item) {
    const int64_t started = time_count();
    uint16_t* samples = exchangeFrame(item);
    psv out = deepCopy(item);
    processFrame(out, samples);
    setHandle(out, ownHandle());
    passTimed(out, started);
}

void EdgeStepFrame::writeTransform(psv& out, const Matrix<float>& M, float translationScale) {
    cArray values(Float, 3, 3, 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            float v = M[y][x];
            // Only the top two entries of the last column are scaled: with scale 2, a translation
            // of 3 becomes 6 while M[2][2] stays.
            if (x == 2 && y < 2) v *= translationScale;
            *reinterpret_cast<float*>(values.getOffset(x, y, 0)) = v;
        }
    }
    out.declare("transform", values, true);
}
