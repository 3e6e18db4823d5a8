/*
 * Turns a stage's configuration block into a linked chain of steps, then feeds items into it.
 * put() chooses by event type: a header that arrives while `built` is false goes to build(), which
 * loads the libraries, makes the steps, links them and sends the header down; later items go
 * straight to `next`. Until link() runs, `next` is the stage itself; afterwards it is the first
 * step, and the stage ends the chain. The steps come from the loaded libraries, so those have to
 * outlive them.
 */
#include "ChainBuilder.h"

#include <iomanip>
#include <iostream>
#include <mutex>

#include "ConsoleLine.h"
#include "EvMerger.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "data_format.h"
#include "err.h"
#include "event_type.h"
#include "run_options.h"

ChainBuilder::ChainBuilder() = default;

ChainBuilder::~ChainBuilder() { releaseChain(); }

const char* ChainBuilder::className() { return "ChainBuilder"; }

// The order matters, as a step's destructor may lie in a loaded library. Left to the reverse order
// of declaration, `libraries` would be destroyed before `steps`.
void ChainBuilder::releaseChain() {
    steps.clear();
    gpuInit.reset();
    libraries.clear();
}

void ChainBuilder::put(psv& item) {
    int eventType = item["eventType"].rInt();
    if (eventType == CT_HEADER) {
        if (bDebugLevel != 0) ConsoleLine() << std::setw(15) << 1002 << " CT_HEADER+1\n";
        if (built) {
            if (next != nullptr) next->put(item);
            return;
        }
        // Set before the call and taken back on failure, so that data items arriving after a
        // failed build are dropped rather than passed on.
        built = true;
        try {
            build(item);
        } catch (...) {
            built = false;
            throw;
        }
        return;
    }
    if (eventType == CT_END) {
        if (next != nullptr) next->put(item);
        built = false;
        finished = true;
        return;
    }
    if (built && next != nullptr) next->put(item);
}

void ChainBuilder::build(psv& header) {
    // Both lists are checked because a failure during preparation can leave libraries behind
    // without a single step.
    if (!steps.empty() || !libraries.empty())
        throw "ChainBuilder: a chain is built once; this stage built or tried to build it before";
    psv stepList = prepareUnderLock(header);
    appendSteps(stepList);
    link();
    if (bDebugLevel != 0)
        ConsoleLine() << std::setw(15) << "putNext(in)"
                      << " \"putNext(in)\"\n";
    next->put(header);
}

psv ChainBuilder::prepareUnderLock(psv& header) {
    // Covers loading the libraries and the "cpu" and "init" steps; it is released on return, so
    // the listed steps are made without it.
    std::lock_guard<std::mutex> lock(m_mutex_g);
    psv& builderBlock = header[stageName];
    psv& preload = builderBlock["preload"];
    int libraryCount = static_cast<int>(preload.rNsa().size());
    for (int i = 0; i < libraryCount; ++i) {
        const std::string& fileName = preload[i]["string"].rString();
        libraries.push_back(std::make_unique<dlChain>(fileName));
        // Done for each library before create() asks one of them for a step.
        libraries.back()->sethandle(handleBase);
    }
    psv stepList = builderBlock[builderBlock["use"].rString()];
    stepList.rNsa();  // the step list must be a struct array

    if (header.isFound("cpu")) {
        // Temporary: this step sees the header once and is deleted at the end of the block. Unlike
        // a listed step, it may be missing from the libraries without an error.
        std::unique_ptr<cChain> cpu(create("cpu"));
        if (bDebugLevel != 0)
            ConsoleLine() << std::setw(15) << static_cast<void*>(cpu.get()) << " cpuaff\n";
        if (cpu) cpu->put(header);
    }
    gpuInit.reset();
    // May stay null: a missing "init" step is not treated as a failure.
    gpuInit.reset(create("init"));
    psv gpu;
    if (bDebugLevel != 0 && header.find("gpu", gpu))
        ConsoleLine(std::cerr) << gpu.rString() << "\n";
    if (bDebugLevel != 0)
        ConsoleLine() << std::setw(15) << static_cast<void*>(gpuInit.get()) << " gpuinit\n";
    return stepList;
}

// `current` names the type the data has after the steps so far. Say a step puts out gpu data and
// the next one takes and gives any: no converter is inserted and `current` stays on the gpu. If
// the step after that takes cpu data, "g2cu" goes in just before it.
void ChainBuilder::appendSteps(psv& stepList) {
    std::string current = "CPU::ANY";
    int count = static_cast<int>(stepList.rNsa().size());
    if (count == 0) err("%s", ("the step list of [" + stageName + "] names no step").c_str());
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<cChain> step(init(stepList, i));
        if (!step) {
            err("%s",
                ("step [" + stepList[i]["string"].rString() + "] is provided by no loaded library")
                    .c_str());
        }
        if (bDebugLevel != 0) {
            ConsoleLine() << "\n\n"
                          << step->className() << "\n"
                          << current << "\n"
                          << step->typeIn << "\n"
                          << step->typeOut;
        }
        int currentCore = getCore(current);
        int inputCore = getCore(step->typeIn);
        if (currentCore == core::cpu && inputCore == core::gpu) {
            if (bDebugLevel != 0) ConsoleLine() << "\nInsert CPU2GPU";
            appendConverter("c2gu");
        } else if (currentCore == core::gpu && inputCore == core::cpu) {
            appendConverter("g2cu");
        }
        if (getCore(step->typeOut) != core::any) current = step->typeOut;
        steps.push_back(std::move(step));
    }
}

void ChainBuilder::appendConverter(const char* converterName) {
    std::unique_ptr<cChain> converter(create(converterName));
    if (!converter) {
        err("%s",
            ("converter step [" + std::string(converterName) + "] is provided by no loaded library")
                .c_str());
    }
    steps.push_back(std::move(converter));
}

// With steps A and B, items go from this object to A, then B, then the stage. The old `next` is
// saved first because it is the only pointer to the stage held here. front() and back() rely on
// appendSteps having refused an empty list; with one step the loop does not run.
void ChainBuilder::link() {
    cChain* stage = next;
    next = steps.front().get();
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) steps[i]->setNext(steps[i + 1].get());
    steps.back()->setNext(stage);
}

cChain* ChainBuilder::init(psv& stepList, int index) {
    const std::string& stepName = stepList[index]["string"].rString();
    if (bDebugLevel != 0) ConsoleLine() << std::setw(15) << stepName << " stageName\n";
    return create(stepName);
}

// Libraries are asked in load order and the first match wins, so a library can replace the
// built-in "merge". The caller owns the returned step.
cChain* ChainBuilder::create(const std::string& stepName) {
    for (const std::unique_ptr<dlChain>& library : libraries) {
        cChain* step = library->create(stepName);
        if (step != nullptr) return step;
    }
    if (stepName == "merge" || stepName == "merger") return new EvMerger;
    if (bDebugLevel != 0)
        ConsoleLine(std::cerr) << "\n"
                               << "name not found " << stepName;
    return nullptr;
}
