#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "CTextureArray.h"
#include "data_format.h"
#include "handles.h"
#include "time_count.h"

class cArray;

// The frame of every CPU step of this library: what the steps share of header
// handling, frame hand-over and timing, so that a step only says what it
// computes. Adds no virtual operation to CPUBase: put dispatches by
// "eventType" (1001 init, 1002 putData, 1003 flush, anything else passes on)
// and flush prints the timing line and forwards the end item.
//
// Header variants of init, each a helper below; a step calls one, builds its
// textures and passes the header on once:
//   V1 checkFormat   - any format; missing or unusable: mark 1004, use a fallback
//   V2 requireFormat - one input format; otherwise mark 1004; write the output format
//   V3 rewriteFormat - replace "dataFormat" by the step's output format
//   V4 declareFormat - sources: declare what they produce
// A header marked 1004 is passed on once, at the end of init like any other.
//
// Per frame (putData): take the clock, check the incoming pixels against the
// stream (frame_pixels.h), exchange them into the step's own texture or read
// them in place, compute into the step's output texture, pass a deep copy of
// the item that names the output texture, add the elapsed time to `time`.
//
// Runs on its stage's thread only; owns nothing here (the steps own their
// texture arrays).
class CpuStep : public CPUBase {
protected:
    // Reads "dataX" and "dataY" (required) into the frame size; refuses a
    // negative size.
    void readFrameSize(psv& header);

    // V1: the format code of "dataFormat". A missing one, a name that
    // getDataFormat does not know or a format without CPU layout marks the
    // header 1004 and gives `fallback`.
    eMode checkFormat(psv& header, eMode fallback = fmt::f_1x32);
    // V2: marks the header 1004 unless its "dataFormat" names `required`, then
    // writes `written` into "dataFormat" ("[dataFormat] not found" without one).
    void requireFormat(psv& header, eMode required, const char* written);
    // V3: replaces "dataFormat", when present, by `written`.
    static void rewriteFormat(psv& header, const char* written);
    // V4: declares "dataFormat" (an existing one is kept) and, when not null,
    // "VideoFormat", and writes the frame size into "dataX" and "dataY".
    void declareFormat(psv& header, const char* format, const char* videoFormat);

    // Replaces `array` by a new one of `count` textures; the old one goes first.
    static void remake(std::unique_ptr<CTextureArray>& array, int width, int height, int count, eMode mode);
    // The pool handle of texture `slot`; an array without CPU textures is a
    // broken invariant of the step.
    static uint32_t textureHandle(const CTextureArray& array, int slot = 0);

    // Throws "<class>: data item before any stream header" unless `ready`: a
    // step behind one that marked the header 1004 is never set up.
    void requireSetUp(bool ready);
    // The item's "handle" (required, Int).
    static uint32_t itemHandle(psv& item);
    // A new item holding a deep copy of `item`.
    static psv copyOf(psv& item);
    // Sets (or declares) the item's "handle".
    static void setHandle(psv& item, uint32_t handle);
    // Checks the frame of `item` against the stream (format `mode`, the frame
    // size) and exchanges it with texture `slot` of `into`: the texture then
    // holds the incoming pixels, the item's handle the texture's former array.
    void exchangeIn(psv& item, CTextureArray& into, int slot, eMode mode);
    // Adds the microseconds since `started` to `time` and passes the item on.
    void passTimed(psv& item, int64_t started);

    // The per-frame sequence of a step that turns the frame of `item` (format
    // inMode) into its output texture: compute(input array, output array).
    template <class Compute>
    void convertFrame(psv& item, CTextureArray* input, eMode inMode, CTextureArray* output, Compute compute);

    int32_t dataX = 0;
    int32_t dataY = 0;

private:
    static void markNoFormat(psv& header);
};

template <class Compute>
void CpuStep::convertFrame(psv& item, CTextureArray* input, eMode inMode, CTextureArray* output, Compute compute) {
    int64_t started = time_count();
    requireSetUp(input != nullptr && output != nullptr);
    psv outgoing = copyOf(item);
    exchangeIn(item, *input, 0, inMode);
    uint32_t outHandle = textureHandle(*output);
    compute(*getPhA(textureHandle(*input)), *getPhA(outHandle));
    setHandle(outgoing, outHandle);
    passTimed(outgoing, started);
}
