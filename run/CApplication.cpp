#include "CApplication.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "cNameSpace.h"
#include "ConsoleLine.h"
#include "end_process.h"
#include "err.h"
#include "event_type.h"
#include "item_record.h"
#include "Render.h"
#include "run_options.h"
#include "stage_block.h"
#include "TBuffer.h"
#include "TextParser.h"

namespace {

[[noreturn]] void refuse(const std::string& text) { err("%s", text.c_str()); }

std::string display_name_of(int stage) {
    std::ostringstream name;
    name << "stageBulder" << std::setw(2) << std::setfill('0') << stage << "_";
    return name.str();
}

// The stage index that an offset from stage + 1 names, kept within -1 and
// one past the last possible stage (beyond them every index means the same).
int32_t linked_index(int stage, int offset) {
    int64_t index = static_cast<int64_t>(stage) + 1 + offset;
    if (index < -1) return -1;
    if (index > CApplication::kMaxStages) return CApplication::kMaxStages;
    return static_cast<int32_t>(index);
}

bool cut_short(TextParser::Outcome outcome) {
    return outcome == TextParser::Outcome::SyntaxError || outcome == TextParser::Outcome::Failed;
}

}  // namespace

CApplication::CApplication() {
    for (int i = 0; i < kMaxStages; ++i) stages[i].nextIndex = i + 1;
    psv blocks[kMaxStages];
    readStages(blocks);
    check_stage_links(stages, lastStage, inputCounts);
    openOutput();
    makeStages(blocks);
    wireStages();
    postFirstEvents();
    startStages();
}

CApplication::~CApplication() { exit(); }

const char* CApplication::name() { return "CApplication"; }

void CApplication::readStages(psv* blocks) {
    if (!std::ifstream(configFileName).is_open()) {
        refuse("cannot open the configuration file [" + configFileName + "]");
    }
    TextParser parser(configFileName);
    for (int i = 0; i < kMaxStages; ++i) {
        psv& block = blocks[i];
        parser.parse(block);
        if (cut_short(parser.lastOutcome())) {
            refuse("configuration [" + configFileName + "]: block " + std::to_string(i) +
                   " is cut short by an error (see the parser's message)");
        }
        if (!block.isFound("eventType")) break;
        block.remove("eventType", true);
        block.declare("eventType", CT_HEADER, true);
        try {
            adjust_stage_block(block);
        } catch (const char* text) {
            refuse("configuration [" + configFileName + "]: stage " + std::to_string(i) + ": " + text);
        }
        psv link;
        if (block.find("next", link)) stages[i].nextIndex = linked_index(i, link.rInt());
        if (block.find("next1", link)) stages[i].next1Index = linked_index(i, link.rInt());
        lastStage = i;
    }
    if (lastStage < 0) {
        refuse("configuration [" + configFileName + "] has no stage: its first block declares no \"eventType\"");
    }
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
        adopt(stage);
        stage->builderKey = "stageBulder";
        stage->displayName = display_name_of(i);
        stage->monitor = &monitor;
        stages[i].worker = stage;
    }
}

void CApplication::wireStages() {
    for (int k = 0; k <= lastStage; ++k) {
        Render* stage = stages[k].worker;
        stage->ring = new TBuffer(kRingSlots, "", false);
        int target = stages[k].nextIndex;
        if (target <= lastStage) {
            stage->nextWorker = stages[target].worker;
        } else {
            stage->nextWorker = this;
        }
        int second = stages[k].next1Index;
        if (second != 0) {
            stage->ring1 = new TBuffer(kRingSlots, "", true);
            stage->next1Worker = stages[second].worker;
        }
    }
}

void CApplication::postFirstEvents() {
    for (int k = 0; k <= lastStage; ++k) {
        Render* stage = stages[k].worker;
        if (bDebugLevel != 0) ConsoleLine() << std::setw(15) << inputCounts[k] << " nextTable[ii]\n";
        if (inputCounts[k] > 1) {
            stage->inputs = inputCounts[k];
            stage->merge = true;
        }
        stage->putEvent(SEvent(EVENT_INIT));
    }
    psv runItem;
    runItem.init(Struct);
    runItem.declare("eventType", CT_DATA, true);
    Render* first = stages[0].worker;
    monitor.expectStages(lastStage + 1, [first, runItem] { first->putEvent(SEvent(EVENT_RUN, runItem)); });
}

void CApplication::startStages() {
    try {
        for (int k = 0; k <= lastStage; ++k) stages[k].worker->start();
    } catch (...) {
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
            ConsoleLine() << " MESS " << "Unknow Message" << " " << name() << "\n\r" << std::flush;
            break;
    }
}

void CApplication::drainLastStage() {
    TBuffer* input = stages[lastStage].worker->ring;
    psv item;
    while (input->take(item)) {
        if (output) {
            try {
                item_record(item).write(output.get());
            } catch (const char* text) {
                ConsoleLine(std::cerr) << "cannot write to the output file [" << outputFile << "]: " << text << "\n";
                closeOutput();
                end_process(1);
            }
        }
        const psv* eventType = item.rNs().lookup("eventType");
        if (eventType != nullptr && eventType->type() == Int && eventType->rInt() == CT_END) {
            putEvent(SEvent(EVENT_COMPLETE));
        }
    }
}

bool CApplication::closeOutput() {
    if (!output) return true;
    bool closed = true;
    try {
        output->close();
    } catch (const char* text) {
        ConsoleLine(std::cerr) << "cannot write to the output file [" << outputFile << "]: " << text << "\n";
        closed = false;
    }
    output.reset();
    return closed;
}

void CApplication::complete() {
    int status = 0;
    try {
        ConsoleLine() << std::setw(15) << EVENT_COMPLETE << " EVENT_COMPLETE\n";
        if (output) {
            ConsoleLine() << std::setw(15) << static_cast<const void*>(output.get()) << " bio\n";
            if (!closeOutput()) status = 1;
            ConsoleLine() << std::setw(15) << static_cast<const void*>(output.get()) << " bio\n";
        }
    } catch (...) {
        status = 1;
    }
    if (monitor.failed()) {
        ConsoleLine(std::cerr) << "run failed: " << monitor.firstFailure() << "\n";
        status = 1;
    }
    end_process(status);
}

void CApplication::quit() {
    ConsoleLine() << " MESS " << " Quit " << " " << name() << "\n\r" << std::flush;
    closeOutput();
    if (monitor.failed()) ConsoleLine(std::cerr) << "run failed: " << monitor.firstFailure() << "\n";
    end_process(1);
}
