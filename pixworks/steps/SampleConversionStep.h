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
    // samples, streamed): both arrays hold exactly `samples` samples of the
    // frame shape, row after row, so a conversion may take them as one row.
    // `streamed` asks for stores that bypass the cache: the output array is
    // not the one written last, so the ring after the step swapped it for one
    // that the next stage has read on its own core (handedOn).
    template <class Convert>
    void convertSamples(psv& item, Convert convert) {
        convertFrame(item, input.get(), output.get(), [&](const cArray& from, cArray& to) {
            convert(from, to, static_cast<int>(shape_of(*input).elements()), handedOn(to));
        });
    }

private:
    // Whether `output` is another array than the one written last, and large
    // enough for stores that bypass the cache to pay; remembers it.
    bool handedOn(const cArray& output);

    const char* step;
    // The pixels written last, compared only.
    const void* lastOutput = nullptr;
    std::unique_ptr<CTextureArray> input;
    std::unique_ptr<CTextureArray> output;
    eMode inputMode;
    eMode outputMode;
    const char* outputFormat;
};
