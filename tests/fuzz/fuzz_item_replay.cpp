// Replays arbitrary bytes as a recorded item file with the replay steps
// "read", "reads" and "readd", compiled in from pixworks: whatever the file
// holds, every failure must be a thrown text and every frame passed on must
// name a pixel array, and the steps give back every pool handle they took.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "handles.h"
#include "read.h"
#include "readd.h"
#include "reads.h"

namespace {

constexpr int kWidth = 8, kHeight = 4, kMostRuns = 64;

HandlePool* pool = nullptr;

// The end of the chain: checks that a frame passed by handle is whole.
class FrameCheck : public cChain {
public:
    void put(psv& item) override {
        psv handle;
        if (!item.find("handle", handle)) return;
        if (getPhA(static_cast<uint32_t>(handle.rInt())) == nullptr) std::abort();
    }
};

psv stage_header(const std::string& path) {
    psv header;
    header.init(Struct);
    header.declare("eventType", CT_HEADER, true);
    header.declare("dataX", kWidth, true);
    header.declare("dataY", kHeight, true);
    psv load;
    load.init(Struct);
    load.declare("name", path, true);
    header.declare("load", load.rNs(), true);
    return header;
}

// Runs `step` as a stage runs its source until the end or a failure.
void replay(StepBase& step, const std::string& path) {
    FrameCheck end;
    step.setNext(&end);
    try {
        psv header = stage_header(path);
        step.put(header);
        psv run;
        run.init(Struct);
        run.declare("eventType", CT_DATA, true);
        for (int i = 0; i < kMostRuns; ++i) {
            step.put(run);
            if (run["eventType"].rInt() == CT_END) break;
            run["eventType"].rInt() = CT_DATA;
        }
        step.put(run);
    } catch (const char*) {
        // Refusing the file with a text is fine.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pool = init_handles();
    set_handles(pool);
    // The steps trace what they refuse on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_item_replay_" + std::to_string(getpid()) + ".rec";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    size_t freeBefore = pool->freeList.size();
    {
        FileReader lenient;
        replay(lenient, path);
        FileReaderS strict;
        replay(strict, path);
        FileRead inline_frames;
        replay(inline_frames, path);
    }
    if (pool->freeList.size() != freeBefore) std::abort();
    return 0;
}
