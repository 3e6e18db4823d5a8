#pragma once

#include <memory>

#include "CPUBase.h"

// The frame of the steps that convert single-channel frames from one sample
// type to another (cf2u, cu2f): one input and one output texture of the
// header's size, made by every header. A frame step that takes its input
// format only: a header naming another known format is refused. init follows
// format variant V2: a header without "dataFormat", or naming an unknown one,
// is marked 1004 (and still sets the step up); "dataFormat" then names the
// output format. A step
// on it gives its per-sample mapping in putData through convertFrame.
// Owns both texture arrays.
class SampleConversionStep : public CPUBase {
public:
    ~SampleConversionStep() override;
    // "[dataX]"/"[dataY]" not found; "[dataFormat] not found" after the
    // textures are made when the header has no "dataFormat".
    void init(psv& header) override;

protected:
    SampleConversionStep(const char* step, eMode inputMode, eMode outputMode,
                         const char* outputFormat);

    FrameIntake frameIntake() const override;

    // Converts the frame of `item` with convert(input array, output array,
    // samples): both arrays hold exactly `samples` samples of the frame
    // shape, row after row, so a conversion may take them as one row.
    template <class Convert>
    void convertSamples(psv& item, Convert convert) {
        convertFrame(item, input.get(), output.get(), [&](const cArray& from, cArray& to) {
            convert(from, to, static_cast<int>(shape_of(*input).elements()));
        });
    }

private:
    const char* step;
    std::unique_ptr<CTextureArray> input;
    std::unique_ptr<CTextureArray> output;
    eMode inputMode;
    eMode outputMode;
    const char* outputFormat;
};
