#pragma once

// What the capture tests share: a CPUCap1 on the synthetic source with its
// output collected, the header of a capture stream, and the stage's source
// loop.

#include <functional>
#include <memory>

#include "capture_test_source.h"
#include "ccap1.h"
#include "pixworks_fixture.h"

// A CPUCap1 whose backends come from `source`, linked to `out`.
struct CaptureRig {
    explicit CaptureRig(TestCaptureSettings settings)
        : pool(harness_pool()),
          source(TestCaptureSource::make(std::move(settings))),
          step([captureSource = source] { return captureSource->makeBackend(); }) {
        step.setNext(&out);
    }

    HandlePool* pool;
    std::shared_ptr<TestCaptureSource> source;
    Collector out;
    CPUCap1 step;
};

// The header of a width x height capture stream with "capture"."count_max",
// "dev_name" and, when set, "jpeg" and "timeout".
inline psv capture_header(int width, int height, int countMax, bool jpeg = false,
                          int timeoutSeconds = 0) {
    psv header = make_header(width, height, nullptr);
    set_group_int(header, "capture", "count_max", countMax);
    set_group_string(header, "capture", "dev_name", "0");
    if (jpeg) set_group_int(header, "capture", "jpeg", 1);
    if (timeoutSeconds > 0) set_group_int(header, "capture", "timeout", timeoutSeconds);
    return header;
}

// The stage's own item while its source runs.
inline psv stage_item() {
    psv item;
    item.init(Struct);
    item.declare("eventType", static_cast<int>(CT_DATA), true);
    item.declare("stage", 7, true);
    return item;
}

// Drives `source` as a stage drives its source: put with the stage's item
// until the item carries 1003 (at most maxCalls calls), then once more with
// it, so that the chain flushes. `beforeCall`, when set, runs before each
// call. Returns the calls made before the end.
inline int run_stage(cChain& source, psv& item, int maxCalls,
                     const std::function<void()>& beforeCall = {}) {
    int calls = 0;
    while (calls < maxCalls && event_type(item) == CT_DATA) {
        if (beforeCall) beforeCall();
        source.put(item);
        ++calls;
    }
    if (event_type(item) == CT_END) source.put(item);
    return calls;
}
