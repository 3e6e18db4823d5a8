#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "BIO.h"
#include "USock.h"

// The byte stream of one TCP connection to a viewer: a BIO over a USock
// client it owns (connected, or not, at construction). Small writes are
// gathered and go out with the next large write or with flush, so a record
// leaves in a few sends; a large block is sent straight from the caller's
// memory. A send that fails and any write to an unconnected socket throw
// "write error", so nothing more of that record goes out. read hands the
// request to the socket (the sender step never reads).
// One thread writes; sentBytes may be read from any thread.
class Sender : public BIO {
public:
    // Connects as USock does: up to three attempts, messages on the error stream.
    Sender(const char* host, int port);

    void write(const void* data, int count) override;
    void read(void* data, int count) override;
    // Sends what write gathered.
    void flush();

    bool isConnected() const { return socket.isConnected(); }
    // Bytes the socket has taken so far.
    uint64_t sentBytes() const { return sent.load(std::memory_order_relaxed); }

private:
    void sendAll(const char* bytes, int count);

    USock socket;
    std::vector<char> gathered;
    std::atomic<uint64_t> sent{0};
};
