#pragma once

#include <cstdint>

#include "FrameShape.h"
#include "StepBase.h"
#include "data_format.h"

class psv;

// The frame of every step of the step libraries, CPU and GPU alike: what steps
// share of header handling, frame size, the 1004 mark, item hand-over and
// timing, so that a step only says what it computes. put dispatches by
// "eventType" (1001 init, 1002 putData, 1003 flush, anything else passes on);
// flush prints the timing line and forwards the end item.
//
// Header variants of init, each a helper below; a step calls one, builds its
// textures and passes the header on once:
//   V1 checkFormat   - any format; missing or unusable: mark 1004, use a fallback
//   V2 requireFormat - one input format; otherwise mark 1004; write the output format
//   V3 rewriteFormat - replace "dataFormat" by the step's output format
//   V4 declareFormat - sources: declare what they produce
// A header marked 1004 is passed on once, at the end of init like any other.
//
// Frame steps: a step that works on the frame of each data item names itself
// in frameIntake(). put then decides for it, before init and putData:
//   - a header whose "dataFormat" names a known format the step does not take
//     is refused at set-up, naming the step ("crgb: [dataFormat] is
//     CPU::u_1x8, the step takes u_1x16 or u_1x16n only"); a missing or
//     unknown one is left to the step's variant;
//   - a data item without a frame (neither "handle" nor "data", such as a
//     point record drained at the end of the stream) passes on unchanged,
//     after the items the step holds back (passHeld), so the order stays;
//   - the frame checks below name the step in their failures.
// Any other step (sources, record steps, steps that read other members) sees
// every item.
//
// Runs on its stage's thread only.
class StepFrame : public StepBase {
public:
    void put(psv& item) override;

protected:
    // What a frame step takes: its configuration name and the formats its
    // frames may have (up to four, fmt::none ends the list; none listed: any).
    // A null step: the step is no frame step.
    struct FrameIntake {
        const char* step = nullptr;
        eMode formats[4] = {};
    };
    virtual FrameIntake frameIntake() const;
    // Passes on the data items the step holds back; called before an item
    // without a frame passes a frame step. Nothing by default.
    virtual void passHeld();
    // Whether the item carries a frame, as "handle" or inline as "data".
    static bool carriesFrame(const psv& item);
    // The name in the step's failures: the frame step's, else the class name.
    const char* stepName();
    // Throws "<step>: [dataFormat] is <the header's>, the step takes <the
    // intake's formats> only".
    [[noreturn]] void refuseFormat(const psv& header);

    // Reads the frame shape of the header (FrameShape::fromHeader) into
    // `frame`; the format is taken as `format`.
    void readFrameSize(psv& header, eMode format = fmt::none);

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
    // Marks the header 1004.
    static void markNoFormat(psv& header);

    // Throws "<step>: data item before any stream header" unless `ready`: a
    // step behind one that marked the header 1004 is never set up.
    void requireSetUp(bool ready);
    // The item's "handle" (required, Int); a failure names the step.
    uint32_t itemHandle(psv& item);
    // The item's "handle", whose pixels fit `shape` (checked_pixels); a
    // failure names the step.
    uint32_t checkedHandle(psv& item, const FrameShape& shape);
    // Throws `text` again behind the step's name, unless it names the step.
    [[noreturn]] void throwNamed(const char* text);
    // Sets (or declares) the item's "handle", which is then its frame: a
    // frame carried inline as "data" is dropped, so no item holds two frames.
    static void setHandle(psv& item, uint32_t handle);
    // Adds the microseconds since `started` to `time` and passes the item on.
    void passTimed(psv& item, int64_t started);
    // Called inside a catch block by a step that reports a failure of its own
    // and lets the stream go on: prints the failure as a trace line and counts
    // it, so the run still ends with a non-zero status.
    static void goOnAfterFailure();

    // The stream's frames: "dataX" x "dataY" in the stream's format.
    FrameShape frame;
};
