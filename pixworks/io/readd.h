#pragma once

#include "ReplayStep.h"

// Step "readd": replays a recorded item stream as it is, each frame inline
// as "data" (ReplayStep). Prints the file name; the merged header is passed
// on as it is; data records are passed on as read and their time counted.
class FileRead : public ReplayStep {
public:
    const char* className() override;

protected:
    bool printsFileName() const override;
    void startStream(psv& merged) override;
    bool replayData(psv& item, int64_t started) override;
};
