// Any configuration text: the runner's reading of the stage list, its block
// adjustments and its link checks either accept it or throw a text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "StageSlot.h"
#include "TextParser.h"
#include "psv.h"
#include "run_options.h"
#include "stage_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kMaxStages = 12;
    inputFileName = "input.rec";
    exportFileName = "mesh.ply";
    port = 4100;
    auto text = std::make_unique<std::istringstream>(
        std::string(reinterpret_cast<const char*>(data), size));
    TextParser parser(std::move(text));
    psv blocks[kMaxStages];
    StageSlot slots[kMaxStages];
    for (int i = 0; i < kMaxStages; ++i) slots[i].nextIndex = i + 1;
    int32_t inputs[kMaxStages];
    try {
        int lastStage = read_stage_plan(parser, "fuzz", kMaxStages, blocks, slots);
        check_stage_links(slots, lastStage, inputs);
    } catch (const char*) {
    }
    return 0;
}
