#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record_assembler.h"

class USock;
class psv;

// The viewer's sources of items: senders on its TCP port, served one at a
// time, and recorded item files replayed at start-up.
//
// States: waiting for a sender (waitForSender, once per idle pass; the
// listener is made on the first call and kept for the run) and connected
// (poll, once per pass). A connection is read without blocking: each poll
// takes what has arrived and hands on at most one whole record, so a sender
// that stops in the middle of a record never holds up the window; one that
// sends nothing more of a started record for kStallMilliseconds is dropped.
// The viewer's one thread calls everything.
class ViewerInput {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<long long()>;
    static constexpr int kReadyMicroseconds = 200;
    static constexpr long long kStallMilliseconds = 3000;

    explicit ViewerInput(int port, Clock clock = steadyMilliseconds);
    ~ViewerInput();
    ViewerInput(const ViewerInput&) = delete;
    ViewerInput& operator=(const ViewerInput&) = delete;

    // Waits up to 200 µs for a sender and accepts it ("income connection!");
    // true when one was accepted. The first call makes the listener and
    // writes the port it listens on; a listener that cannot be made throws
    // its text ("already bounded!") after a line naming the port.
    bool waitForSender();

    enum class Poll { Waiting, Item, Lost };
    // Waits up to 200 µs for bytes and takes what has come; a record made
    // whole goes to `handle` (Item). Lost: the sender closed the connection,
    // sent a record the record reader refuses or stalled in a record; the
    // connection is closed after the line "catch..." (and one naming why,
    // unless the sender closed between records).
    Poll poll(const std::function<void(psv&)>& handle);

    bool connected() const { return connection != nullptr; }
    // The listener's port; -1 before the first waitForSender.
    int listenPort() const;

    static long long steadyMilliseconds();

private:
    void drop(const std::string& why);

    int port;
    Clock clock;
    std::unique_ptr<USock> listener;
    std::unique_ptr<USock> connection;
    RecordAssembler record;
    long long lastBytes = 0;
    std::vector<uint8_t> chunk;
};

// Replays a recorded item file (the file saver's records back to back),
// handing each record to `handle` in order. A file that cannot be opened, or
// a record that is cut short or that the record reader refuses, is told in
// one line naming the file; a clean end (the file ends where a record would
// begin) is silent.
void replay_file(const std::string& path, const std::function<void(psv&)>& handle);
