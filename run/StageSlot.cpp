/*
 * Checks the stage graph in one pass over the links, counting inputs as it goes, then looks for
 * stages that nobody feeds. Both arrays need at least lastStage + 1 entries.
 */
#include "StageSlot.h"

#include <string>

#include "err.h"

namespace {

[[noreturn]] void refuse(int stage, const std::string& text) {
    err("%s", ("stage " + std::to_string(stage) + ": " + text).c_str());
}

}  // namespace

void check_stage_links(const StageSlot* slots, int lastStage, int32_t* inputCounts) {
    for (int k = 0; k <= lastStage; ++k) inputCounts[k] = 0;
    for (int k = 0; k <= lastStage; ++k) {
        int target = slots[k].nextIndex;
        if (k < lastStage) {
            if (target > lastStage) {
                refuse(k, "\"next\" leads past the last stage (" + std::to_string(lastStage) +
                              "), so nobody would take its output");
            }
            if (target <= k)
                refuse(k, "\"next\" must lead to a later stage, not to stage " +
                              std::to_string(target));
            // The range checks above keep this index inside the array. With links 0 to 1, 1 to 2
            // and a second output 0 to 2, the counts become 0, 1 and 2.
            ++inputCounts[target];
        } else if (target <= lastStage) {
            refuse(k, "the last stage's \"next\" must lead past it, not to stage " +
                          std::to_string(target));
        }
        int second = slots[k].next1Index;
        if (!slots[k].hasNext1) continue;
        // For the last stage no index can satisfy both bounds, so a second output there is always
        // refused.
        if (second <= k || second > lastStage) {
            refuse(k, "\"next1\" names no later stage (stage " + std::to_string(second) + ")");
        }
        ++inputCounts[second];
    }
    // Stage 0 is left out: links only lead forward, so its count is always 0.
    for (int k = 1; k <= lastStage; ++k) {
        if (inputCounts[k] == 0) refuse(k, "no stage sends it items, so it would never end");
    }
}
