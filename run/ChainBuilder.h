#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cChain.h"
#include "dlChain.h"

// Head of a stage's chain. The first stream header (the stage's block) builds
// the chain from the block's sub-block `stageName`: under m_mutex_g it loads
// the libraries of "preload" (the empty name is the program itself) and gives
// each the process's handle pool, runs the step "cpu" once when the block has
// "cpu" and makes the step "init" (`gpuInit`, kept outside the chain); then it
// makes the steps listed in the member named by "use", inserting a converter
// ("c2gu", "g2cu") where one step produces on another core than the next one
// takes, links them behind itself with `next` (the stage) last and sends the
// header down the new chain. Afterwards it passes every item on.
//
// States: not built (only headers are acted on, other items are dropped) ->
// built -> the end item passes (`built` false, `finished` true).
// Owns its steps, `gpuInit` and the libraries; the steps go first. Runs on its
// stage's thread.
class ChainBuilder : public cChain {
public:
    ChainBuilder();
    ~ChainBuilder() override;

    // Throws a text when the chain cannot be built: a missing key ("[%s] not
    // found"), a library that cannot be loaded or lacks set_handles, a listed
    // step or a needed converter that no library provides, an empty step list.
    // The chain is then left unbuilt for good: what was made so far stays
    // until destruction. A header that would build a second chain (after a
    // failed build, or after the end item) throws.
    void put(psv& item) override;
    const char* className() override;

    // The step of that name from the first library that makes it, else the
    // built-in "merge" / "merger"; null when there is none.
    cChain* create(const std::string& stepName);
    // The step named by element `index` of the step list (its "string").
    cChain* init(psv& stepList, int index);

    std::vector<std::unique_ptr<cChain>> steps;
    std::vector<std::unique_ptr<dlChain>> libraries;
    std::unique_ptr<cChain> gpuInit;
    std::string stageName;
    bool built = false;
    bool finished = false;

private:
    void build(psv& header);
    // Loads the libraries and runs "cpu" and "init"; returns the step list.
    psv prepareUnderLock(psv& header);
    void appendSteps(psv& stepList);
    void appendConverter(const char* converterName);
    void link();
    void releaseChain();
};
