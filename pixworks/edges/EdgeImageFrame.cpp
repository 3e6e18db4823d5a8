/*
 * Sets up the working images and keys at each header, then turns each item into floats, lets the
 * step write its result into the samples and passes the item or a copy on. The conversion to `a`
 * must precede processFrame, which overwrites the samples it came from.
 */
#include "EdgeImageFrame.h"

#include <algorithm>

#include "box_filters.h"
#include "err.h"
#include "header_keys.h"
#include "psv.h"
#include "sample_conversion.h"
#include "time_count.h"

EdgeImageFrame::EdgeImageFrame(const Settings& settings)
    : EdgeFrameBase(settings.step), settings(settings) {}

void EdgeImageFrame::readKeys(const psv& header) {
    const char* block = settings.block;
    const bool canny = settings.keys != Keys::lp0;
    // A key outside the step's own set gets its default even if the block holds it: with
    // Keys::lp0, trh stays 900.
    lp0 = lenient_int(header, block, "lp0", 0);
    order = canny ? lenient_int(header, block, "order", 3) : 3;
    clear = settings.keys == Keys::cannyWithClear ? lenient_int(header, block, "clear", 0) : 0;
    trh = canny ? lenient_float(header, block, "trh", 900.0f) : 900.0f;
    trl = canny ? lenient_float(header, block, "trl", 400.0f) : 400.0f;
}

void EdgeImageFrame::init(psv& header) {
    readFrameHeader(header, settings.minimumSide);
    readKeys(header);
    if (!a.resize(dataY(), dataX()) || !b.resize(dataY(), dataX()))
        err("%s: no memory for the working images of the frame size", stepName());
    makeFrameTextures();
    makeBuffers();
    finishSetUp(header);
}

void EdgeImageFrame::putData(psv& item) {
    const int64_t started = time_count();
    if (settings.handOver == HandOver::inPlace) {
        uint16_t* samples = frameInPlace(item);
        convertFrameSamples(samples, dataX(), dataY(), videoFormat, a);
        processFrame(samples);
        passTimed(item, started);
        return;
    }
    uint16_t* samples = exchangeFrame(item);
    psv out = deepCopy(item);
    convertFrameSamples(samples, dataX(), dataY(), videoFormat, a);
    processFrame(samples);
    // Done only after processFrame, so the copy names the own texture once its pixels are
    // finished.
    setHandle(out, ownHandle());
    passTimed(out, started);
}

void EdgeImageFrame::smooth(Matrix<float>& image, int passes) {
    for (int i = 0; i < passes; ++i) lowPass(image, 3);
}

void EdgeImageFrame::clearTwoPixelBorder(Matrix<float>& image) {
    const int width = image.cols, height = image.rows;
    // Negative rows would be indexed below height 2; at height 3 the list is 0, 1, 1, 2, and the
    // repeat is harmless.
    for (int y : {0, 1, height - 2, height - 1}) std::fill(image[y], image[y] + width, 0.0f);
    for (int y = 0; y < height; ++y) {
        float* row = image[y];
        row[0] = row[1] = row[width - 2] = row[width - 1] = 0.0f;
    }
}
