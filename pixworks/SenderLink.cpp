#include "SenderLink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "Sender.h"
#include "cNameSpace.h"
#include "trace_line.h"

// What the link and its writer thread share, guarded by `mutex`. The writer
// holds it as long as it runs, so a writer left stuck in a send keeps the
// connection until that send returns.
struct SenderLink::Shared {
    Shared(const char* host, int port) : sender(host, port) {}

    // Takes the next record; the writer alone calls it, with the lock held.
    void runWriter(std::unique_lock<std::mutex>& lock);

    Sender sender;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<psv, int64_t>> queue;  // records and their sizes
    int64_t queuedBytes = 0;
    int64_t inFlightBytes = 0;
    bool open = false;
    bool stopping = false;
};

void SenderLink::Shared::runWriter(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        changed.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        psv record = std::move(queue.front().first);
        inFlightBytes = queue.front().second;
        queuedBytes -= inFlightBytes;
        queue.pop_front();
        lock.unlock();
        bool sent = true;
        try {
            record.write(&sender);
            sender.flush();
        } catch (const char*) {
            sent = false;
        }
        record = psv();
        lock.lock();
        inFlightBytes = 0;
        if (!sent) {
            open = false;
            queue.clear();
            queuedBytes = 0;
        }
        changed.notify_all();
    }
}

SenderLink::SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit, const char* step)
    : shared(std::make_shared<Shared>(host, port)), stallLimit(stallLimit), step(step) {
    if (!shared->sender.isConnected()) return;
    shared->open = true;
    writer = std::thread([state = shared] {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->runWriter(lock);
    });
}

SenderLink::~SenderLink() { close(); }

template <class Done>
bool SenderLink::waitWhileProgressing(std::unique_lock<std::mutex>& lock, Done done) {
    uint64_t seen = shared->sender.sentBytes();
    while (!shared->changed.wait_for(lock, stallLimit, done)) {
        uint64_t now = shared->sender.sentBytes();
        if (now == seen) return false;
        seen = now;
    }
    return true;
}

void SenderLink::giveUp(std::unique_lock<std::mutex>&) {
    shared->open = false;
    shared->queue.clear();
    shared->queuedBytes = 0;
    trace_line(std::string(step) + ": the viewer took nothing for " + std::to_string(stallLimit.count()) +
                   " ms; nothing more is sent on this stream",
               "err");
}

bool SenderLink::send(psv record) {
    int64_t bytes = record.rNs().calcStoreSize();
    std::unique_lock<std::mutex> lock(shared->mutex);
    bool room = waitWhileProgressing(lock, [&] {
        int64_t held = shared->queuedBytes + shared->inFlightBytes;
        return !shared->open || held == 0 || held + bytes <= kQueueBytes;
    });
    if (!room) giveUp(lock);
    if (!shared->open) return false;
    shared->queue.emplace_back(std::move(record), bytes);
    shared->queuedBytes += bytes;
    shared->changed.notify_all();
    return true;
}

void SenderLink::close() {
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!writer.joinable()) {
        shared->open = false;
        return;
    }
    bool drained = waitWhileProgressing(lock, [&] {
        return !shared->open || shared->queuedBytes + shared->inFlightBytes == 0;
    });
    if (!drained) giveUp(lock);
    bool stuck = shared->inFlightBytes > 0;
    shared->open = false;
    shared->stopping = true;
    shared->changed.notify_all();
    lock.unlock();
    if (stuck) {
        writer.detach();
    } else {
        writer.join();
    }
}

bool SenderLink::isOpen() const {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->open;
}
