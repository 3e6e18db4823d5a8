/*
 * Walks the parser block by block and turns each leading block that declares "eventType" into a
 * stage, with its outgoing links in the matching slot. A block is first checked for a cut-short
 * parse, then adjusted from the command line, and only then are its links read. Errors met on the
 * way are reworded with the source name and the block or stage number, which the callee alone
 * cannot know.
 */
#include "stage_plan.h"

#include "TextParser.h"
#include "cNameSpace.h"
#include "err.h"
#include "event_type.h"
#include "header_keys.h"
#include "psv.h"
#include "stage_block.h"

namespace {

[[noreturn]] void refuse(const std::string& text) { err("%s", text.c_str()); }

bool cut_short(TextParser::Outcome outcome) {
    return outcome == TextParser::Outcome::SyntaxError || outcome == TextParser::Outcome::Failed;
}

// The stage index that an offset from stage + 1 names, kept within -1 and
// one past the last possible stage (beyond them every index means the same).
int32_t linked_index(int stage, int offset, int maxStages) {
    // Widened to 64 bits first, because an offset near the int limits would overflow the sum. From
    // stage 2 an offset of 0 gives 3, -1 gives stage 2 itself and -3 gives 0.
    int64_t index = static_cast<int64_t>(stage) + 1 + offset;
    if (index < -1) return -1;
    if (index > maxStages) return maxStages;
    return static_cast<int32_t>(index);
}

}  // namespace

int read_stage_plan(TextParser& parser, const std::string& sourceName, int maxStages, psv* blocks,
                    StageSlot* slots) {
    if (maxStages < 1 || blocks == nullptr || slots == nullptr) {
        throw "read_stage_plan: needs room for at least one stage";
    }
    int lastStage = -1;
    for (int i = 0; i < maxStages; ++i) {
        psv& block = blocks[i];
        parser.parse(block);
        if (cut_short(parser.lastOutcome())) {
            refuse("configuration [" + sourceName + "]: block " + std::to_string(i) +
                   " is cut short by an error (see the parser's message)");
        }
        if (!block.isFound("eventType")) break;
        // The number given in the configuration only marks the block as a stage; it is dropped
        // here and replaced by CT_HEADER.
        block.remove("eventType", true);
        block.declare("eventType", CT_HEADER, true);
        try {
            adjust_stage_block(block);
        } catch (const char* text) {
            refuse("configuration [" + sourceName + "]: stage " + std::to_string(i) + ": " + text);
        }
        const std::string stage = "configuration [" + sourceName + "]: stage " + std::to_string(i);
        if (block.isFound("next")) {
            slots[i].nextIndex =
                linked_index(i, setup_int(block, "next", stage.c_str()), maxStages);
        }
        if (block.isFound("next1")) {
            slots[i].hasNext1 = true;
            slots[i].next1Index =
                linked_index(i, setup_int(block, "next1", stage.c_str()), maxStages);
        }
        lastStage = i;
    }
    // True only when the loop filled every slot, since a break leaves lastStage at most maxStages
    // - 2. One more block is then parsed into a throwaway psv to learn whether the configuration
    // goes on.
    if (lastStage == maxStages - 1) {
        psv beyond;
        parser.parse(beyond);
        if (beyond.isFound("eventType")) {
            refuse("configuration [" + sourceName + "]: block " + std::to_string(maxStages) +
                   " declares \"eventType\", but a run has at most " + std::to_string(maxStages) +
                   " stages");
        }
    }
    if (lastStage < 0) {
        refuse("configuration [" + sourceName +
               "] has no stage: its first block declares no \"eventType\"");
    }
    return lastStage;
}
