#pragma once

#include <cstdint>
#include <string>

#include "CEventWorker.h"
#include "InputShapes.h"
#include "SEvent.h"
#include "cChain.h"

class ChainBuilder;
class RunMonitor;
class TBuffer;

// Stage worker: runs one configuration block on its own thread with its own
// chain, and is the last element of that chain. On its thread it builds the
// chain at EVENT_INIT, drives the chain's source at EVENT_RUN (first stage
// only) and feeds the chain with the items that earlier stages left in its
// input rings at EVENT_DATA: it takes every item a ring holds, and goes on
// with the items that arrive meanwhile (waiting a short spin for the next
// one) until the ring stays empty, or until other events are queued, which
// go first while the event is posted again behind them. put
// (called by the chain's last step) hands each item to the next stage through
// `ring`, which swaps the image's pool entry, and a deep copy, pixels
// included, through `ring1` when there is a second output; it waits while a
// ring is full, so no item is dropped, and posts EVENT_DATA only when the
// ring says its reader is idle.
//
// Failures are reported, recorded in `monitor` and wind the run down: a chain
// that cannot be built posts EVENT_QUIT to the parent; a failure while running
// ends the source, and an end item leaves the stage even when the chain lost
// it. Owns its rings and its chain (builder and steps); not the workers it
// feeds, nor `monitor`. Its owner makes, wires and destroys it before and
// after its thread runs; everything else runs on that thread.
class Render : public CMasterEventWorker<SEvent>, public cChain {
public:
    explicit Render(const psv& stageConfig);
    ~Render() override;

    void eventSwitch(SEvent& event) override;
    // End of the chain: hands the item to the next stage(s). A stage hands
    // on one end item: a further one from its chain is dropped, since the
    // next stage counts the ends of its inputs. Throws a text when the stage
    // is not wired, a ring refused the item, or the run item itself arrives
    // as data (the first stage's chain has no source).
    void put(psv& item) override;

    ChainBuilder* builder = nullptr;
    cChain* chainHead = nullptr;
    psv config;
    std::string builderKey = "stageBulder";
    std::string displayName;
    CEventWorker<SEvent>* nextWorker = nullptr;
    CEventWorker<SEvent>* next1Worker = nullptr;
    TBuffer* ring = nullptr;
    TBuffer* ring1 = nullptr;
    bool merge = false;
    int32_t inputs = 1;
    int64_t stamp;
    int64_t busy = 0;
    RunMonitor* monitor = nullptr;

private:
    void buildChain();
    void runSource(SEvent& event);
    void drainRing(SEvent& event);
    // Passes one item taken from `input` down the chain, reports its failure
    // and sends the end on when it was the end of the last open input.
    void passTaken(psv& item, const TBuffer* input);
    // Passes one item taken from `input` down the chain; returns true when it
    // was the end of the last open input. A stream header goes down as
    // stage_header of the stage's settings and the header. With several inputs, a header
    // of another frame shape than another input's is refused (InputShapes),
    // and the items of its input but the end are dropped from then on.
    bool passInput(psv& item, const TBuffer* input);
    // Puts the item, whose "eventType" is `type`, into `target` once it has
    // room, and tells `reader` when the ring asks for it.
    void handOver(TBuffer* target, CEventWorker<SEvent>* reader, psv& item, int type);
    void recordFailure(const char* text);
    // Sends an end item past the chain when none has left the stage yet.
    void sendEndIfMissing();
    void printTime(const char* label, int64_t micros);

    bool endSent = false;
    // A copy of the stage's block as it was made: the chain's steps may
    // change `config` in place.
    psv settings;
    InputShapes inputShapes;
    bool sourceStage = false;  // runs the source (EVENT_RUN)
    // The run item while the source is called; a chain without a source
    // would pass it on as data for ever.
    const psv* runningItem = nullptr;
};
