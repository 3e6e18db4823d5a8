#pragma once

#include <cstdint>

#include "cChain.h"

// Built-in step "merge" / "merger": joins stream headers for a stage fed by
// several stages. The first header (the stage's own block) is kept, not
// passed on; each later header is merged into the kept one by stage_header
// (the kept members win, but the frame description is the later header's),
// which then goes on as a deep copy: the kept header changes with every merge
// while the headers sent before it may still be read by later stages. Every other item
// passes unchanged. States: no header held, header held (never left). Runs on
// its stage's thread; catches nothing.
class EvMerger : public cChain {
public:
    EvMerger();
    void put(psv& item) override;

    int32_t headerHeld = 0;
    psv header;
};
