#include "SenderLink.h"

#include <atomic>
#include <condition_variable>
#include <string>

#include "Sender.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "handles.h"
#include "invariant.h"
#include "trace_line.h"

// What the link and its writer thread share, guarded by `mutex`. The writer
// holds it as long as it runs, so a writer left stuck in a send keeps the
// connection, the record and its pixels until that send returns.
struct SenderLink::Shared {
    Shared(const char* host, int port) : sender(host, port) {}

    // The writer's loop: sends each record handed over, until stopping.
    void runWriter();
    // Polls without the lock until `pending` changes from `was` or `limit`
    // has passed.
    void poll(bool was, std::chrono::microseconds limit) const;

    Sender sender;
    std::mutex mutex;
    std::condition_variable changed;
    psv item;  // the record being sent
    RecordForm form;
    std::unique_ptr<cArray> keptPixels;  // form.pixels, once the link gave up on it
    // Written under `mutex`; atomic so that poll may read them without it.
    std::atomic<bool> pending{false};
    std::atomic<bool> stopping{false};
    bool open = false;
};

namespace {

// Waking a sleeping thread costs more than a short poll: after each record
// the writer polls for the next one for kLinger, since a stage hands over one
// frame after another; the stage polls for kPoll for its record to go out,
// which is the time a frame takes to send, before it sleeps.
constexpr std::chrono::microseconds kLinger{300};
constexpr std::chrono::microseconds kPoll{2000};

}  // namespace

void SenderLink::Shared::poll(bool was, std::chrono::microseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (pending == was && !stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void SenderLink::Shared::runWriter() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (!pending && !stopping) {
            lock.unlock();
            poll(false, kLinger);
            lock.lock();
        }
        changed.wait(lock, [&] { return stopping || pending; });
        if (!pending) return;
        psv record = item;
        RecordForm recordForm = form;
        lock.unlock();
        bool sent = true;
        try {
            write_record(sender, record, recordForm);
            sender.flush();
        } catch (const char*) {
            sent = false;
        }
        record = psv();
        lock.lock();
        item = psv();
        keptPixels.reset();
        pending = false;
        if (!sent) open = false;
        changed.notify_all();
    }
}

SenderLink::SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit,
                       const char* step)
    : shared(std::make_shared<Shared>(host, port)), stallLimit(stallLimit), step(step) {
    if (!shared->sender.isConnected()) return;
    shared->open = true;
    writer = std::thread([state = shared] { state->runWriter(); });
}

SenderLink::~SenderLink() { close(); }

bool SenderLink::send(psv& item, const RecordForm& form, uint32_t pixelHandle) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->open) return false;
    shared->item = item;
    shared->form = form;
    shared->pending = true;
    shared->changed.notify_all();
    lock.unlock();
    shared->poll(true, kPoll);
    lock.lock();
    uint64_t seen = shared->sender.sentBytes();
    while (!shared->changed.wait_for(lock, stallLimit, [&] { return !shared->pending; })) {
        uint64_t now = shared->sender.sentBytes();
        if (now == seen) {
            giveUp(item, form, pixelHandle);
            return false;
        }
        seen = now;
    }
    return shared->open;
}

// Called with the lock held while the writer is stuck in a send of `item`.
// The writer may still read the item and its pixels, so both stay with it;
// the caller goes on with copies, made here by reading alongside the writer.
void SenderLink::giveUp(psv& item, const RecordForm& form, uint32_t pixelHandle) {
    shared->open = false;
    psv copy;
    copy.init(Struct);
    copy.rNs().dup(item.rNs());
    item = copy;
    if (form.pixels != nullptr) {
        cArray* held = getPhA(pixelHandle);
        PIX_INVARIANT(held == form.pixels);
        auto replacement = std::make_unique<cArray>(*held);
        shared->keptPixels.reset(held);
        setPhA(pixelHandle, replacement.release());
    }
    trace_line(std::string(step) + ": the viewer took nothing for " +
                   std::to_string(stallLimit.count()) + " ms; nothing more is sent on this stream",
               "err");
}

void SenderLink::close() {
    if (!writer.joinable()) return;
    std::unique_lock<std::mutex> lock(shared->mutex);
    bool stuck = shared->pending;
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
