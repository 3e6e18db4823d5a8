/*
 * Runs one stage: events build its chain, call its source or drain an input ring, and what leaves
 * the chain arrives in put(), which passes it to the following stages. The builder is the head of
 * the chain and this object its tail. Exceptions are caught around each entry into the chain, so
 * they become recorded failures instead of leaving the event handler. `stamp` marks the start of
 * the interval being timed and `busy` sums the intervals, so code that adds to `busy` must restart
 * `stamp` or time is counted twice.
 */
#include "Render.h"

#include <iomanip>
#include <iostream>

#include "ChainBuilder.h"
#include "ConsoleLine.h"
#include "RunMonitor.h"
#include "TBuffer.h"
#include "cNameSpace.h"
#include "err.h"
#include "event_type.h"
#include "run_options.h"
#include "stage_header.h"
#include "time_count.h"

namespace {

bool has_event_type(const psv& item) {
    const psv* member = item.rNs().lookup("eventType");
    return member != nullptr && member->type() == Int;
}

psv end_item() {
    psv end;
    end.init(Struct);
    end.declare("eventType", CT_END, true);
    return end;
}

}  // namespace

Render::Render(const psv& stageConfig)
    : config(stageConfig), stamp(time_count()), settings(deepCopy(stageConfig)) {}

Render::~Render() {
    exit();
    delete builder;
    delete ring;
    delete ring1;
}

void Render::eventSwitch(SEvent& event) {
    switch (event.code) {
        case EVENT_INIT:
            buildChain();
            break;
        case EVENT_RUN:
            runSource(event);
            break;
        case EVENT_DATA:
            drainRing(event);
            break;
        default:
            break;
    }
}

void Render::printTime(const char* label, int64_t micros) {
    ConsoleLine() << displayName << label << std::setw(10) << seconds_of(micros) << " sec \n"
                  << std::flush;
}

void Render::recordFailure(const char* text) {
    if (monitor != nullptr) monitor->fail(displayName, text);
}

void Render::buildChain() {
    if (bDebugLevel != 0) ConsoleLine() << std::setw(15) << EVENT_INIT << " EVENT_INIT\n";
    stamp = time_count();
    delete builder;
    builder = new ChainBuilder;
    builder->stageName = builderKey;
    chainHead = builder;
    // Linked before the configuration is put, since a header sent down during the build already
    // ends in put().
    builder->setNext(this);
    try {
        builder->put(config);
    } catch (const char* text) {
        ConsoleLine() << "error  init" << text << "\n";
        config.print("config::");
        std::cout.flush();
        recordFailure(text);
        if (parent != nullptr) parent->putEvent(SEvent(EVENT_QUIT));
        return;
    } catch (...) {
        recordFailure("unknown exception while the chain was built");
        if (parent != nullptr) parent->putEvent(SEvent(EVENT_QUIT));
        return;
    }
    if (bDebugLevel != 0) {
        ConsoleLine() << builderKey << " time = " << std::setw(10)
                      << seconds_of(time_count() - stamp) << " sec \n"
                      << std::flush;
    }
    // Building is not counted as busy time.
    busy = 0;
    stamp = time_count();
    // Reached only after a successful build, so one failed stage keeps the monitor's count short
    // and the start action never runs.
    if (monitor != nullptr) monitor->stageBuilt();
}

void Render::runSource(SEvent& event) {
    if (chainHead == nullptr) return;
    psv& runItem = event.data;
    sourceStage = true;
    if (!has_event_type(runItem)) setEventType(runItem, CT_DATA);
    // Read before the call, because the source may change the item's type in place.
    bool endCall = eventType(runItem) == CT_END;
    bool threw = false;
    stamp = time_count();
    runningItem = &runItem;
    try {
        chainHead->put(runItem);
    } catch (const char* text) {
        ConsoleLine() << "error  run" << text << "\n";
        recordFailure(text);
        threw = true;
    } catch (...) {
        ConsoleLine() << "error  run"
                      << "unknown exception"
                      << "\n";
        recordFailure("unknown exception while the source ran");
        threw = true;
    }
    runningItem = nullptr;
    busy += time_count() - stamp;
    stamp = time_count();

    // An end call finishes the stage once it threw or the builder reports finished; otherwise the
    // code falls through and posts the event again.
    if (endCall && (threw || builder->finished)) {
        sendEndIfMissing();
        return;
    }
    bool sourceEnded = eventType(runItem) == CT_END;
    // A source signals its end by leaving CT_END in the run item. The event then comes back as an
    // end call, which sends the end down the chain. A failure recorded by another stage ends the
    // source in the same way.
    bool ending = threw || sourceEnded || (monitor != nullptr && monitor->failed());
    setEventType(runItem, ending ? CT_END : CT_DATA);
    putEvent(event);
}

void Render::drainRing(SEvent& event) {
    TBuffer* input = event.ring;
    if (input == nullptr || chainHead == nullptr) return;
    const auto pass = [this, input](psv& item) {
        passTaken(item, input);
        return true;
    };
    // Events queued meanwhile go first; this one comes back behind them.
    if (input->takeArriving(pass, [this] { return eventsQueued(); })) putEvent(event);
}

void Render::passTaken(psv& item, const TBuffer* input) {
    stamp = time_count();
    bool lastEnd = false;
    try {
        lastEnd = passInput(item, input);
    } catch (const char* text) {
        ConsoleLine() << std::setw(15) << text << " e\n";
        recordFailure(text);
        // The throw lost passInput()'s result, so it is worked out again. With two inputs, the
        // second end has already lowered `inputs` to 0 when the chain throws, so this still counts
        // as the last end.
        lastEnd = eventType(item) == CT_END && (!merge || inputs <= 0);
    } catch (...) {
        recordFailure("unknown exception while an item passed the chain");
    }
    const int64_t now = time_count();
    // put() and handOver() restart `stamp` while the item passes, so only the time since the last
    // hand-over is added here.
    busy += now - stamp;
    stamp = now;
    if (lastEnd) {
        sendEndIfMissing();
    } else if (bDebugLevel != 0 && eventType(item) == CT_END) {
        printTime(" time0 = ", busy);
    }
}

bool Render::passInput(psv& item, const TBuffer* input) {
    const int type = eventType(item);
    if (type == 0 && !has_event_type(item)) item.print("Event::");
    bool isEnd = type == CT_END;
    if (!isEnd) {
        // Ends never reach this test: a refused input's end must still be counted below, or the
        // stage would wait for it for ever.
        if (merge && inputShapes.refused(input)) return false;
        if (type != CT_HEADER) {
            chainHead->put(item);
            return false;
        }
        // Throws on a differing shape, before the header can enter the chain.
        if (merge) inputShapes.announce(input, item);
        // The header carries the stage's own settings, as the first did.
        psv header = stage_header(settings, item);
        chainHead->put(header);
        return false;
    }
    // With three inputs the first two ends leave 2 and 1 and are swallowed; the third leaves 0 and
    // goes down the chain.
    if (merge && --inputs > 0) return false;
    chainHead->put(item);
    return true;
}

void Render::sendEndIfMissing() {
    if (endSent) return;
    const char* text = "the end item did not leave the chain; it is sent on without it";
    ConsoleLine() << displayName << ": " << text << "\n";
    recordFailure(text);
    psv end = end_item();
    // Goes straight to put(), since the chain has already failed to deliver an end. Callers are
    // outside their own try blocks by now, so a text thrown here has to be caught here.
    try {
        put(end);
    } catch (const char* failure) {
        ConsoleLine() << std::setw(15) << failure << " e\n";
        recordFailure(failure);
    }
}

void Render::put(psv& item) {
    if (ring == nullptr || nextWorker == nullptr) throw "Render: the stage has no next stage";
    const int type = eventType(item);
    bool isEnd = type == CT_END;
    // Also drops an end that the chain delivers late, after sendEndIfMissing() has sent one.
    if (isEnd && endSent) return;
    // An end is exempt because on the end call the run item itself may properly travel through the
    // chain.
    if (runningItem != nullptr && item.sharesWith(*runningItem) && !isEnd) {
        throw "the first step of the stage is no source: the run item itself left the chain";
    }
    // The stage's timing line goes out before its end item: the process may
    // end as soon as the end reaches the application.
    if (isEnd && bDebugLevel != 0) {
        busy += time_count() - stamp;
        printTime(sourceStage ? " time1 = " : " time0 = ", busy);
        stamp = time_count();
    }
    // The copy is made and sent first, because handing the item to `ring` swaps its image's pool
    // entry.
    if (ring1 != nullptr) {
        psv copy = deepCopy(item);
        handOver(ring1, next1Worker, copy, type);
    }
    handOver(ring, nextWorker, item, type);
    // Set only after the hand-overs returned, so an end that the ring refused does not count as
    // sent.
    if (isEnd) endSent = true;
}

void Render::handOver(TBuffer* target, CEventWorker<SEvent>* reader, psv& item, int type) {
    if (target->isFull()) {
        // The wait for room is not busy time.
        busy += time_count() - stamp;
        target->waitForRoom();
        stamp = time_count();
    }
    bool stored = target->putItem(item, type);
    // The item is stored before the reader is told, so the event never announces an item that is
    // not yet there.
    if (stored && target->consumerToWake()) reader->putEvent(SEvent(EVENT_DATA, target));
    const int64_t now = time_count();
    busy += now - stamp;
    stamp = now;
    if (!stored)
        err("%s", ("the ring to the next stage refused an item of " + displayName).c_str());
}
