#pragma once

#include <functional>
#include <vector>

#include "case_check.h"
#include "chain_case.h"

// Makes a failing case small: drops stages, links, steps, the prerun's steps,
// frames, damage and keys, then shrinks the frame size, keeping each change
// that still fails with the same signature (phase and check), until no
// change does or the run budget is spent.
namespace chain_fuzz {

struct Shrunk {
    Case smallest;
    Verdict verdict;  // of `smallest`
    int runs = 0;
};

// `check` runs a candidate and judges it.
Shrunk shrink(const Case& failing, const Verdict& verdict,
              const std::function<Verdict(const Case&)>& check, int budget, const StepTable& table);

// The smaller variants of a case, most promising first; keys a step of the
// case requires stay (without one, a source may never end).
std::vector<Case> shrink_candidates(const Case& c, const StepTable& table);

// The steps of the case, prerun and stage heads left out.
int step_count(const Case& c);

}  // namespace chain_fuzz
