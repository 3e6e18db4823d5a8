#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "USock.h"
#include "namespace.h"

namespace {

// Byte stream into memory; reading replays what was written.
class MemoryBIO : public BIO {
public:
    std::vector<char> bytes;
    size_t readAt = 0;
    void write(const void* data, int count) override {
        const char* from = static_cast<const char*>(data);
        bytes.insert(bytes.end(), from, from + count);
    }
    void read(void* data, int count) override {
        if (count < 0 || bytes.size() - readAt < size_t(count)) throw "read error";
        std::copy_n(bytes.data() + readAt, count, static_cast<char*>(data));
        readAt += size_t(count);
    }
};

// A camera-frame item: header members and a 640 x 480 16-bit image.
psv frame_item() {
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    item.declare("name", std::string("frame_0001.jpg"), true);
    item.declare("data", cArray(Ushort, 640, 480, 1), true);
    return item;
}

// Reference: the same record written to and read from memory.
void BM_FrameRecordThroughMemory(benchmark::State& state) {
    const psv item = frame_item();
    for (auto _ : state) {
        MemoryBIO memory;
        item.write(&memory);
        psv back;
        back.read(&memory);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(state.iterations() * item.rNs().calcStoreSize());
}
BENCHMARK(BM_FrameRecordThroughMemory);

// One frame record written by a sender thread through a loopback USock and
// read back by the benchmark thread.
void BM_FrameRecordOverLoopback(benchmark::State& state) {
    const psv item = frame_item();
    USock listener(0);
    USock client("127.0.0.1", listener.localPort());
    USock server(listener.accept(), true);
    for (auto _ : state) {
        std::thread sender([&] { item.write(&client); });
        psv back;
        back.read(&server);
        sender.join();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(state.iterations() * item.rNs().calcStoreSize());
}
BENCHMARK(BM_FrameRecordOverLoopback)->UseRealTime();

}  // namespace
