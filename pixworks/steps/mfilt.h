#pragma once

#include <cstdint>

#include "CPUBase.h"

// Step "mfilt": passes on one data item per stream, the one whose ordinal
// since the header (1 for the first) equals "mfilt"."val"; every other data
// item is dropped. "val" is read at every item from the header's own "mfilt"
// member, which the step shares. Headers and end items pass. Its timing line
// names "CPUBase".
class MessFilter : public CPUBase {
public:
    // "[mfilt] not found" without the member.
    void init(psv& header) override;
    // "[val] not found" when the kept member has none; the item is then dropped.
    void putData(psv& item) override;

private:
    psv settings;
    int64_t count = 0;
};
