#pragma once

#include <cstdint>

#include "psv.h"

class TBuffer;

// Event codes that the workers of `run` exchange.
enum : int32_t {
    EVENT_INIT = 225,         // to each stage: build the chain, send the header down it
    EVENT_RUN = 0x4000,       // to the first stage: call the chain's source once
    EVENT_DATA = 0x4100,      // to a ring's reader: items wait in `ring`
    EVENT_COMPLETE = 0x4300,  // application to itself: the end item has arrived
    EVENT_QUIT = 0x1010,      // stage to its parent: the chain could not be built
};

// Event record passed by value between worker queues. Copies share `data`;
// `ring` is not owned (the producing stage owns its rings).
struct SEvent {
    int32_t code = 0;
    psv data;                 // the item the event carries; an empty struct by default
    TBuffer* ring = nullptr;  // for EVENT_DATA: the ring to drain; null otherwise

    explicit SEvent(int32_t eventCode = 0, TBuffer* eventRing = nullptr)
        : code(eventCode), ring(eventRing) {
        data.init(Struct);
    }

    // An event that carries `item`, shared with the caller.
    SEvent(int32_t eventCode, const psv& item) : code(eventCode), data(item) {}
};
