#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "neig_window.h"

// Step "cneig": stands behind the step that attaches "nsdata" and replaces
// each record by the one of the frame `hist` - 1 records earlier
// ("cneig"."hist", default 10, 3 to 64), rewritten by its NeigWindow: tracks
// renumbered with handles 0 .. 99999, broken long tracks joined with younger
// ones that move with the same neighbours, short tracks dropped, no "attr".
// Items without a point record ("nsdata" with "btouch") pass unchanged and do
// not move the window. A record that breaks the record format is reported in
// one line and moves the window without points, under its file name. The end
// item first drains the `hist` - 1 frames still held, each on a deep copy of
// it without "handle" and "data" sent as a data item; a later step that fails
// on a drain ends the drains. "cneig"."verbose" (default 0) prints sizes and join tables.
// States: no window until a header; a window, which each header makes anew.
class cpuNeigFilter : public CPUBase {
public:
    ~cpuNeigFilter() override;
    const char* className() override;
    // "[dataX] not found", "[dataY] not found"; refuses a hist outside 3 to 64.
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& end) override;

private:
    // Ingests the item's record (none: an empty frame) and emits the oldest
    // frame into the item.
    void moveWindow(psv& item, bool ingestRecord);

    std::unique_ptr<NeigWindow> window;
    int32_t flushReps = 0;
    int32_t dataX = 0;
    int32_t dataY = 0;
};
