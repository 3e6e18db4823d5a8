#pragma once

#include <cstdint>

#include "EdgeFrameBase.h"
#include "Matrix.h"

// The frame of the edge-image steps (ccanny, ccanny2a, ccanny2b, ccanny2c,
// cedge, cdeva, csegment): each frame of "dataX" x "dataY" 16-bit samples
// becomes the float image `a` (convertFrameSamples: the low byte with
// "VideoFormat", else the sample minus 32768) and the step computes from
// there into the samples (processFrame).
//
// Set-up (init, at every header): "dataX" and "dataY" (required Ints, at
// least Settings::minimumSide), then the keys of the step's block in the
// order "lp0", "order", "clear", "trh", "trl" (each step reads only its
// own) and whether "VideoFormat" is present. Keys are read default-first: a
// missing block or key, or a value of another type (an Int "trh" included),
// keeps the default silently, and every header starts again from the
// defaults. Then `a` and
// `b` become dataY x dataX zeros, the 16-bit textures are made
// (EdgeFrameBase: the 1004 mark, passed on once), the step's buffers
// (makeBuffers), and the header is passed on.
//
// Hand-over:
//   copy and exchange - the frame is exchanged into the step's own texture
//     (the item's handle takes the step's previous array, zeros after a
//     header), computed there and a copy of the item naming the own handle
//     is passed on;
//   in place - the item's own frame is computed and the item itself passed.
// A failure leaves putData before the hand-over: nothing is passed on and
// `time` stays; with copy and exchange the exchange may already be done.
//
// Runs on its stage's thread only; owns its textures and matrices.
class EdgeImageFrame : public EdgeFrameBase {
public:
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    // The keys of the step's block.
    enum class Keys {
        lp0,             // "lp0"
        canny,           // "lp0", "order", "trh", "trl"
        cannyWithClear,  // "lp0", "order", "clear", "trh", "trl"
    };
    enum class HandOver { copyAndExchange, inPlace };
    struct Settings {
        const char* step;   // configuration name
        const char* block;  // "OCV", "edge" or "dev"
        Keys keys;
        HandOver handOver;
        int minimumSide;  // refused below, naming "dataX" or "dataY"
    };
    explicit EdgeImageFrame(const Settings& settings);

    // The step's own buffers, remade at every header after the textures.
    virtual void makeBuffers() {}
    // The step's work on one frame: `a` holds the frame as floats; the
    // results go into the dataX * dataY `samples`.
    virtual void processFrame(uint16_t* samples) = 0;

    // lowPass of size 3, `passes` times (none for 0 or less).
    static void smooth(Matrix<float>& image, int passes);
    // Rows and columns 0, 1, size - 2 and size - 1 become 0 (at least 2 x 2).
    static void clearTwoPixelBorder(Matrix<float>& image);

    float trh = 900.0f;
    float trl = 400.0f;
    int32_t lp0 = 0;
    int32_t order = 3;
    int32_t clear = 0;
    Matrix<float> a;  // the frame as floats
    Matrix<float> b;  // the result image

private:
    void readKeys(const psv& header);

    Settings settings;
};
