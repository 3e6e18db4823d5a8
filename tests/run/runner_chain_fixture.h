#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cChain.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "handles.h"
#include "pool_binding.h"
#include "psv.h"
#include "run_options.h"
#include "support/event_items.h"

// Shared set-up of the runner's chain tests: one handle pool for the process
// (as `run` makes it), stage blocks and a chain end that keeps what arrives.
namespace runner_chain {

inline void bind_pool() {
    if (handleBase == nullptr) {
        handleBase = init_handles();
        acquire_pool_binding(&set_handles, handleBase);
    }
}

inline psv string_list(const std::vector<std::string>& names) {
    psv list;
    list.init(StructArray);
    for (const std::string& name : names) {
        psv element;
        element.init(Struct);
        element.declare("string", name, true);
        list.rNsa().push_back(element);
    }
    return list;
}

// A stage block (eventType 1001) whose "stageBulder" loads `libraries` and
// lists `steps`, with the settings of the test source.
inline psv stage_block(const std::vector<std::string>& libraries,
                       const std::vector<std::string>& steps, int frames = 3, int width = 8,
                       int height = 4) {
    psv builder;
    builder.init(Struct);
    builder.declare("preload", string_list(libraries).rNsa(), true);
    builder.declare("use", std::string("steps"), true);
    builder.declare("steps", string_list(steps).rNsa(), true);
    psv source;
    source.init(Struct);
    source.declare("count", frames, true);
    source.declare("width", width, true);
    source.declare("height", height, true);
    psv block;
    block.init(Struct);
    block.declare("eventType", 1001, true);
    block.declare("stageBulder", builder.rNs(), true);
    block.declare("tsource", source.rNs(), true);
    return block;
}

// End of a chain under test: keeps every item it receives.
class Collector : public cChain {
public:
    void put(psv& item) override { items.push_back(item); }
    std::vector<int> eventTypes() const {
        std::vector<int> types;
        for (const psv& item : items) types.push_back(item["eventType"].rInt());
        return types;
    }
    std::vector<psv> items;
};

}  // namespace runner_chain
