// Whatever a peer sends is read as item records through a loopback USock:
// every input must end in items or a thrown text, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>

#include "USock.h"
#include "namespace.h"

namespace {

// Bytes that fit the loopback socket buffers, so the sender never waits for
// the reader.
constexpr size_t kMaxInput = 64 * 1024;
constexpr int kMaxRecordsPerInput = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The socket layer's per-connection diagnostics would flood the log.
    std::cout.setstate(std::ios::failbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static USock listener(0);
    std::unique_ptr<USock> server;
    {
        USock client("127.0.0.1", listener.localPort());
        if (!client.isConnected()) return 0;
        server = std::make_unique<USock>(listener.accept(), true);
        client.sock_write(data, int(size));
    }
    for (int i = 0; i < kMaxRecordsPerInput; ++i) {
        psv item;
        try {
            item.read(server.get());
        } catch (const char*) {
            break;
        }
    }
    return 0;
}
