#pragma once

#include <cstdint>
#include <string>

#include "StageSlot.h"

class TextParser;
class psv;

// Reads the stages of a configuration: the leading blocks that declare
// "eventType", at most `maxStages`, each adjusted from the command line
// (adjust_stage_block) with its "eventType" set to 1001, into blocks[i]; the
// "next" and "next1" offsets into slots[i] as indexes (slots must hold the
// defaults: nextIndex i + 1, next1Index 0). Returns the index of the last
// stage. Throws a text naming `sourceName` when there is no stage, when the
// block after `maxStages` stages declares "eventType" too, when a block is cut
// short by a syntax error or a failure, when a block cannot be adjusted, or
// when a "next" or "next1" is no int (naming the key and the type error).
int read_stage_plan(TextParser& parser, const std::string& sourceName, int maxStages, psv* blocks,
                    StageSlot* slots);
