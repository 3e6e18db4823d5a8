/*
 * Builds the stage pipeline from the configuration file, then collects what leaves its last stage.
 * The constructor fills `stages` in steps that each rely on the earlier ones, and starts the
 * threads last, so the wiring needs no locks. From then on this object works by events: EVENT_DATA
 * drains the last stage's ring, an end item found there posts EVENT_COMPLETE, and EVENT_QUIT gives
 * the run up. The last two both lead to end_process.
 */
#include "CApplication.h"

#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "ConsoleLine.h"
#include "Render.h"
#include "TBuffer.h"
#include "TextParser.h"
#include "cNameSpace.h"
#include "end_process.h"
#include "err.h"
#include "event_type.h"
#include "item_record.h"
#include "run_options.h"
#include "stage_plan.h"

namespace {

// The text is passed as an argument of "%s", so a percent sign in a file name is not taken as a
// format.
[[noreturn]] void refuse(const std::string& text) { err("%s", text.c_str()); }

// Stage 3 gives "stageBulder03_": the width of 2 applies to the number only.
std::string display_name_of(int stage) {
    std::ostringstream name;
    name << "stageBulder" << std::setw(2) << std::setfill('0') << stage << "_";
    return name.str();
}

}  // namespace

CApplication::CApplication() {
    // Default links, set before the plan is read: each slot feeds the following one. With
    // lastStage 2, slot 2 holds 3 unless the plan changes it, and wireStages takes a target above
    // lastStage to mean this object.
    for (int i = 0; i < kMaxStages; ++i) stages[i].nextIndex = i + 1;
    psv blocks[kMaxStages];
    readStages(blocks);
    // The links have to be checked before wireStages uses them as indexes into `stages`.
    check_stage_links(stages, lastStage, inputCounts);
    openOutput();
    makeStages(blocks);
    wireStages();
    postFirstEvents();
    startStages();
}

// The threads must stop here: `monitor` and `output` are destroyed before the base destructor gets
// its turn to stop anything.
CApplication::~CApplication() { exit(); }

const char* CApplication::name() { return "CApplication"; }

void CApplication::readStages(psv* blocks) {
    auto input = std::make_unique<std::ifstream>(configFileName, std::ios::in | std::ios::binary);
    if (!input->is_open()) refuse("cannot open the configuration file [" + configFileName + "]");
    TextParser parser(std::move(input));
    lastStage = read_stage_plan(parser, configFileName, kMaxStages, blocks, stages);
}

void CApplication::openOutput() {
    if (outputFile.empty()) return;
    try {
        output = std::make_unique<BIOfs>(outputFile.c_str(), true);
    } catch (const char* text) {
        refuse("cannot open the output file [" + outputFile + "]: " + text);
    }
}

void CApplication::makeStages(psv* blocks) {
    for (int i = 0; i <= lastStage; ++i) {
        Render* stage = new Render(blocks[i]);
        // Adopted right after it is made, so the base destructor deletes the stage even when a
        // later construction step throws.
        adopt(stage);
        stage->builderKey = "stageBulder";
        stage->displayName = display_name_of(i);
        stage->monitor = &monitor;
        stages[i].worker = stage;
    }
}

// A separate pass after makeStages, because a stage may link to one with a higher index, whose
// worker must already exist.
void CApplication::wireStages() {
    for (int k = 0; k <= lastStage; ++k) {
        Render* stage = stages[k].worker;
        stage->ring = new TBuffer(kRingSlots, "", false);
        int target = stages[k].nextIndex;
        if (target <= lastStage) {
            stage->nextWorker = stages[target].worker;
        } else {
            stage->nextWorker = this;
            // Only the -out file reads the images that leave the last stage.
            stage->ring->consumerReadsImages = output != nullptr;
        }
        int second = stages[k].next1Index;
        if (stages[k].hasNext1) {
            stage->ring1 = new TBuffer(kRingSlots, "", true);
            stage->next1Worker = stages[second].worker;
        }
    }
}

void CApplication::postFirstEvents() {
    for (int k = 0; k <= lastStage; ++k) {
        Render* stage = stages[k].worker;
        if (bDebugLevel != 0)
            ConsoleLine() << std::setw(15) << inputCounts[k] << " nextTable[ii]\n";
        // A stage that several links lead to has to merge its inputs; with a count of 0 or 1 it
        // keeps its defaults.
        if (inputCounts[k] > 1) {
            stage->inputs = inputCounts[k];
            stage->merge = true;
        }
        // No thread runs yet; the event waits in the stage's queue until startStages starts its
        // loop.
        stage->putEvent(SEvent(EVENT_INIT));
    }
    psv runItem;
    runItem.init(Struct);
    runItem.declare("eventType", CT_DATA, true);
    Render* first = stages[0].worker;
    // Set up before the threads start, so the monitor knows the number of stages before one can
    // report. The lambda holds its own copies of `first` and `runItem` and can therefore run after
    // this function has returned.
    monitor.expectStages(lastStage + 1,
                         [first, runItem] { first->putEvent(SEvent(EVENT_RUN, runItem)); });
}

void CApplication::startStages() {
    try {
        for (int k = 0; k <= lastStage; ++k) stages[k].worker->start();
    } catch (...) {
        // ~CApplication does not run when the constructor throws, so the stages already started
        // are stopped here, while the members they use still exist.
        exit();
        throw;
    }
}

void CApplication::eventSwitch(SEvent& event) {
    switch (event.code) {
        case EVENT_DATA:
            drainLastStage();
            break;
        case EVENT_COMPLETE:
            complete();
            break;
        case EVENT_QUIT:
            quit();
            break;
        default:
            ConsoleLine() << " MESS "
                          << "Unknow Message"
                          << " " << name() << "\n\r" << std::flush;
            break;
    }
}

void CApplication::drainLastStage() {
    TBuffer* input = stages[lastStage].worker->ring;
    const auto write = [this, input](psv& item) {
        if (output) {
            try {
                write_record(*output, item, record_form(item, "run"));
            } catch (const char* text) {
                ConsoleLine(std::cerr)
                    << "cannot write to the output file [" << outputFile << "]: " << text << "\n";
                // The rest of the file is lost anyway; its close adds no news.
                output.reset();
                outputFailed = true;
            }
        }
        // Nothing here keeps the image: the last stage may write into it again.
        input->release();
        if (eventType(item) != CT_END) return true;
        // Posted rather than calling complete() from inside the drain, so the ring's take call
        // returns first and events already queued are handled before the process ends.
        putEvent(SEvent(EVENT_COMPLETE));
        return false;
    };
    // Events queued meanwhile go first; this one comes back behind them.
    if (input->takeArriving(write, [this] { return eventsQueued(); }))
        putEvent(SEvent(EVENT_DATA, input));
}

// Also true when there is no file. `output` is reset even after a failed close, so a second call
// does nothing.
bool CApplication::closeOutput() {
    if (!output) return true;
    bool closed = true;
    try {
        output->close();
    } catch (const char* text) {
        ConsoleLine(std::cerr) << "cannot write to the output file [" << outputFile << "]: " << text
                               << "\n";
        closed = false;
    }
    output.reset();
    return closed;
}

void CApplication::complete() {
    // A failed write has already reset `output`, so closeOutput can no longer report it; the flag
    // carries the failure to the exit status.
    int status = outputFailed ? 1 : 0;
    // The stages finish what they are doing (a source's own end call prints
    // its timing line after the end item has left it), bounded in time.
    for (int k = 0; k <= lastStage; ++k) {
        // The limit holds for each stage separately: 12 busy stages could delay the end by up to
        // 24 seconds. A stage that is still busy then does not change the status.
        if (stages[k].worker != nullptr) stages[k].worker->waitUntilIdle(std::chrono::seconds(2));
    }
    try {
        ConsoleLine() << std::setw(15) << EVENT_COMPLETE << " EVENT_COMPLETE\n";
        if (output) {
            ConsoleLine() << std::setw(15) << static_cast<const void*>(output.get()) << " bio\n";
            if (!closeOutput()) status = 1;
            // Prints a null pointer, since closeOutput has reset `output`.
            ConsoleLine() << std::setw(15) << static_cast<const void*>(output.get()) << " bio\n";
        }
    } catch (...) {
        status = 1;
    }
    // Only one summary is printed: the monitor's first failure takes precedence over the count of
    // failures the stream survived.
    if (monitor.failed()) {
        ConsoleLine(std::cerr) << "run failed: " << monitor.firstFailure() << "\n";
        status = 1;
    } else if (int count = failuresGoneOn(); count > 0) {
        ConsoleLine(std::cerr) << "run failed: " << count
                               << " failure(s) reported while the stream went on\n";
        status = 1;
    }
    end_process(status);
}

// Ends with status 1 whatever closeOutput returns, and unlike complete() does not wait for the
// stages to go idle.
void CApplication::quit() {
    ConsoleLine() << " MESS "
                  << " Quit "
                  << " " << name() << "\n\r" << std::flush;
    closeOutput();
    if (monitor.failed())
        ConsoleLine(std::cerr) << "run failed: " << monitor.firstFailure() << "\n";
    end_process(1);
}
