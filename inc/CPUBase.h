#pragma once

#include <cstdint>
#include <memory>

#include "CTextureArray.h"
#include "FrameShape.h"
#include "StepFrame.h"
#include "handles.h"
#include "time_count.h"

class cArray;

// Base of the CPU steps: the step frame plus what only CPU steps need, their
// textures in the handle pool and the hand-over of frames by exchange.
//
// Per frame (putData): take the clock, check the incoming pixels against the
// stream's frame shape, exchange them into the step's own texture or read them
// in place, check the step's output texture (a later step may have exchanged
// another array into it), compute into it, pass a deep copy of the item that
// names the output texture, add the elapsed time to `time`.
//
// Runs on its stage's thread only; the steps own their texture arrays.
class CPUBase : public StepFrame {
public:
    const char* className() override;

protected:
    // Replaces `array` by a new one of `count` textures of `shape`; the old
    // one goes first.
    static void remake(std::unique_ptr<CTextureArray>& array, const FrameShape& shape, int count);
    // remake, unless `array` already holds `count` textures of `shape`: for a
    // step that keeps its textures (and their handles) across headers of the
    // same frames. Any change of size or format makes new ones.
    static void remakeOnChange(std::unique_ptr<CTextureArray>& array, const FrameShape& shape,
                               int count);
    // The pool handle of texture `slot`; an array without CPU textures is a
    // broken invariant of the step.
    static uint32_t textureHandle(const CTextureArray& array, int slot = 0);
    // The pixels of texture `slot`, checked against the array's own shape.
    static cArray& texturePixels(const CTextureArray& array, int slot = 0);

    // Checks the frame of `item` against `shape` and exchanges it with texture
    // `slot` of `into`: the texture then holds the incoming pixels, the item's
    // handle the texture's former array. A failure names the step.
    void exchangeIn(psv& item, CTextureArray& into, int slot, const FrameShape& shape);

    // The per-frame sequence of a step that turns the frame of `item` (of the
    // shape of `input`) into its output texture: compute(input, output).
    template <class Compute>
    void convertFrame(psv& item, CTextureArray* input, CTextureArray* output, Compute compute);
};

// The frame shape of the textures of `array`.
FrameShape shape_of(const CTextureArray& array);

template <class Compute>
void CPUBase::convertFrame(psv& item, CTextureArray* input, CTextureArray* output, Compute compute) {
    int64_t started = time_count();
    requireSetUp(input != nullptr && output != nullptr);
    psv outgoing = deepCopy(item);
    exchangeIn(item, *input, 0, shape_of(*input));
    cArray& out = texturePixels(*output);
    compute(texturePixels(*input), out);
    setHandle(outgoing, textureHandle(*output));
    passTimed(outgoing, started);
}
