#pragma once

#include <string>

#include "FrameReplayStep.h"

// Step "read": the lenient replay (FrameReplayStep). Prints the file name.
// A record without an Int "eventType" is skipped; a file that cannot deliver
// a whole record (it ends without an end record, it is cut or broken) prints
// the trace line "read error", then the failure naming the file and the
// record's byte offset, counts the failure (the run ends non-zero) and turns
// the stage's item into the end item.
// A data record without "data" is passed on as read; one whose rows are of
// another length than the texture's is passed on inline; one that fits the
// texture is passed on with "handle" in place of "data"; any other recorded
// frame is refused with a trace line and skipped, and counts as a failure
// the stream went on from (the run ends non-zero).
class FileReader : public FrameReplayStep {
public:
    const char* className() override;

protected:
    bool printsFileName() const override;
    bool readNext(psv& item) override;
    bool replayData(psv& item, int64_t started) override;

private:
    void skipRecord(const std::string& why);
};
