#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "cArray.h"

// The frame of the steps that convert the pixel layout of every frame (crgb,
// cyuv, c3f, c3t1): one input and one output texture of the header's size,
// remade by every header, each of the frame shape of its format. putData
// checks the incoming frame against the input shape, exchanges it into the
// input texture, converts it row by row
// into the output texture and passes on a deep copy of the item naming the
// output texture. The steps override init to edit the header, calling
// makeTextures. Each is a frame step that takes the formats of its input
// layout only. Owns both texture arrays. One stage thread.
class ColourConversionStep : public CPUBase {
public:
    ~ColourConversionStep() override;

protected:
    ColourConversionStep(FrameIntake intake, eMode inputMode, eMode outputMode);

    FrameIntake frameIntake() const override;

    // Remakes both textures for the stored frame size.
    void makeTextures();

    // Converts the frame of `item` with convert(input array, output array)
    // after the checks and the exchange.
    template <class Convert>
    void convertFrames(psv& item, Convert convert) {
        convertFrame(item, input.get(), output.get(), convert);
    }

    // Converts the frame of `item` row by row, top to bottom:
    // row(input row start, output row start).
    template <class Row>
    void convertRows(psv& item, Row row) {
        convertFrames(item,
                      [&](const cArray& in, cArray& out) { convert_rows(in, out, frame.height, row); });
    }

    template <class Row>
    static void convert_rows(const cArray& in, cArray& out, int height, Row row) {
        for (int y = 0; y < height; ++y) row(in.getOffset(0, y, 0), out.getOffset(0, y, 0));
    }

private:
    FrameIntake intake;
    std::unique_ptr<CTextureArray> input;
    std::unique_ptr<CTextureArray> output;
    eMode inputMode;
    eMode outputMode;
};
