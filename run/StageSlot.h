#pragma once

#include <cstdint>

class Render;

// One possible stage of the application: its worker (null while unused) and
// the stages that receive its output ("next") and its second output
// ("next1", when hasNext1), as absolute indexes.
struct StageSlot {
    Render* worker = nullptr;
    int32_t nextIndex = 0;
    bool hasNext1 = false;
    int32_t next1Index = 0;
};

// Checks the links of stages 0 to lastStage and counts the inputs of each
// stage into inputCounts. Every link must lead forward: the output of a stage
// other than the last goes to a later stage, the last stage's to the
// application (an index past it), a second output to a later stage; every
// stage but the first must have an input. Throws a text naming the stage and
// the link otherwise, so no stage can wait for ever or feed itself.
void check_stage_links(const StageSlot* slots, int lastStage, int32_t* inputCounts);
