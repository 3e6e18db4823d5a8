#pragma once

#include <cstdint>
#include <memory>

#include "BIOfs.h"
#include "CEventWorker.h"
#include "RunMonitor.h"
#include "SEvent.h"
#include "StageSlot.h"

// Root worker of `run`. The constructor (main thread) reads the leading blocks
// of the configuration file that declare "eventType", at most 12, one stage
// each; adjusts them from the command line; refuses a configuration it cannot
// run (no stage, a block cut short by an error, a link that leads nowhere or
// backwards, an -out file that cannot be opened) before any stage exists; then
// makes the stage workers, wires them with rings of 8 slots, posts EVENT_INIT
// to every stage and starts their threads. Once every chain is built, stage 0
// receives the run item (EVENT_RUN).
//
// Its loop, run on the caller's thread (runHere), takes the items that leave
// the last stage as a stage takes its input (every item held, then a short
// spin for the next before it goes idle), writes each to the -out file,
// releases its image to the last stage at once (without an -out file the last
// stage's ring hands it no image and tells it of data items only at half a ring:
// TBuffer::consumerReadsImages), and ends the process at EVENT_COMPLETE
// (status 0, or 1 after a failure during the run) or EVENT_QUIT (a chain could
// not be built: status 1). A failed write is told once and ends the -out file;
// the stream runs on to its end, so what the steps write themselves is whole,
// and the run then ends with status 1. Owns the stage workers (deleted with
// it) and the output file.
class CApplication : public CMasterEventWorker<SEvent> {
public:
    static constexpr int kMaxStages = 12;
    static constexpr int kRingSlots = 8;

    // Throws a text when the configuration cannot be run.
    CApplication();
    ~CApplication() override;

    void eventSwitch(SEvent& event) override;
    const char* name() override;

    int32_t lastStage = -1;
    std::unique_ptr<BIOfs> output;
    // A write to the -out file failed: the run ends with status 1.
    bool outputFailed = false;
    StageSlot stages[kMaxStages];
    int32_t inputCounts[kMaxStages] = {};

private:
    void readStages(psv* blocks);
    void openOutput();
    void makeStages(psv* blocks);
    void wireStages();
    void postFirstEvents();
    void startStages();

    void drainLastStage();
    void complete();
    void quit();
    // Closes the -out file; false (reported) when buffered records were lost.
    bool closeOutput();

    RunMonitor monitor;
};
