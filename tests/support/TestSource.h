#pragma once

#include <memory>

#include "CPUBase.h"
#include "CTexture.h"

// Test step "tsource": a source that emits "tsource"."count" data items, each
// carrying one u_1x16 frame of "tsource"."width" by "tsource"."height" pixels
// (test_pixel) in its own texture as "handle" and its index as "frame", then
// marks the run item as the end. With "tsource"."failAt" set it throws when it
// would emit that frame. The header leaves with "dataX", "dataY" and
// "dataFormat" describing the frames.
class TestSource : public CPUBase {
public:
    TestSource();
    void init(psv& header) override;
    void putData(psv& runItem) override;

private:
    std::unique_ptr<CTexture> frame;
    int count = 0;
    int emitted = 0;
    int failAt = -1;
};
