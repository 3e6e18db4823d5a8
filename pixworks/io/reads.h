#pragma once

#include "FrameReplayStep.h"

// Step "reads": the strict replay (FrameReplayStep). Prints no file name;
// failures of the file and records without "eventType" are thrown
// (ReplayStep). A data
// record must hold a frame that fits the texture ("[data] not found"
// without one, a text naming both shapes for one that does not fit); its
// pixels go into the texture and the record is passed on with "handle" in
// place of "data".
class FileReaderS : public FrameReplayStep {
public:
    const char* className() override;

protected:
    bool printsFileName() const override;
    bool replayData(psv& item, int64_t started) override;
};
