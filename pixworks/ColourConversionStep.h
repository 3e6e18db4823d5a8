#pragma once

#include <cstdint>
#include <memory>

#include "CpuStep.h"
#include "cArray.h"
#include "frame_pixels.h"

// The frame of the steps that convert the pixel layout of every frame (crgb,
// cyuv, c3f, c3t1): one input and one output texture of the header's size,
// remade by every header. A pixel takes `inputPerPixel` elements of the
// input format along a row (3 for RGB bytes, 1 for 16-bit samples) and
// `outputPerPixel` of the output format. putData checks the incoming frame
// against the header (element type, rows of width * inputPerPixel elements,
// height rows), exchanges it into the input texture, converts it row by row
// into the output texture and passes on a deep copy of the item naming the
// output texture. The steps override init to edit the header, calling
// makeTextures. Owns both texture arrays. One stage thread.
class ColourConversionStep : public CpuStep {
public:
    ~ColourConversionStep() override;

protected:
    ColourConversionStep(eMode inputMode, int inputPerPixel, eMode outputMode, int outputPerPixel);

    // Remakes both textures for the stored frame size.
    void makeTextures();

    // Converts the frame of `item` with convert(input array, output array)
    // after the checks and the exchange.
    template <class Convert>
    void convertFrames(psv& item, Convert convert) {
        requireSetUp(input != nullptr && output != nullptr);
        checked_pixels(itemHandle(item), inputMode, dataX * inputPerPixel, dataY);
        convertFrame(item, input.get(), inputMode, output.get(), convert);
    }

    // Converts the frame of `item` row by row, top to bottom:
    // row(input row start, output row start).
    template <class Row>
    void convertRows(psv& item, Row row) {
        convertFrames(item,
                      [&](const cArray& in, cArray& out) { convert_rows(in, out, dataY, row); });
    }

    template <class Row>
    static void convert_rows(const cArray& in, cArray& out, int height, Row row) {
        for (int y = 0; y < height; ++y) row(in.getOffset(0, y, 0), out.getOffset(0, y, 0));
    }

private:
    std::unique_ptr<CTextureArray> input;
    std::unique_ptr<CTextureArray> output;
    eMode inputMode;
    int inputPerPixel;
    eMode outputMode;
    int outputPerPixel;
};
