#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "psv.h"

// The sending side of one stream to a viewer: a Sender whose records go out
// in order on a writer thread of the link, so a slow viewer does not hold up
// the chain and a stuck one holds it up for at most the stall limit.
//
// States: open (records are queued and sent), closed (nothing more is sent).
// A link is closed from the start when the connection could not be made; it
// closes when a send fails (the viewer went away), when the writer has taken
// nothing for the stall limit while the chain waits (the viewer stopped
// reading; a trace line says so), and at close(). It never reconnects.
//
// The queue holds at most kQueueBytes of records (and always one): send
// waits for room while the writer makes progress. close() waits, by the same
// rule, until every queued record has gone out, then ends the writer. A
// writer still stuck in a send is left to finish on its own: it owns the
// connection and closes it when that send returns.
//
// send, close and isOpen are called by the stage's thread only.
class SenderLink {
public:
    static constexpr int64_t kQueueBytes = int64_t{64} << 20;

    // Connects to host:port (USock's attempts and messages); `step` names the
    // owner in trace lines.
    SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit, const char* step);
    ~SenderLink();
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;

    // Queues a record of its own (nothing else may hold it); false when the
    // link is closed or closes while waiting, and the record is dropped.
    bool send(psv record);
    // Sends what is queued (bounded as above), then closes the link.
    void close();
    bool isOpen() const;

private:
    struct Shared;
    // Waits until `done` holds; false when the writer took nothing for the
    // stall limit first. The caller holds the lock of `lock`.
    template <class Done>
    bool waitWhileProgressing(std::unique_lock<std::mutex>& lock, Done done);
    void giveUp(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Shared> shared;
    std::thread writer;
    std::chrono::milliseconds stallLimit;
    const char* step;
};
