#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "item_record.h"
#include "psv.h"

// The sending side of one stream to a viewer: a Sender whose sends run on a
// writer thread of the link, so that a viewer that stops reading holds up the
// chain for at most the stall limit instead of for ever.
//
// send hands one record to the writer and waits until it has gone out, so
// the frame is written straight from its pixel array, never copied. It
// waits as long as the writer makes progress; once the writer has taken
// nothing for the stall limit, the link gives up (a trace line says so) and
// leaves the record to the stuck writer: the writer keeps the item and the
// pixel array, and the caller gets copies in their place.
//
// States: open (records are sent), closed (nothing more is sent). A link is
// closed from the start when the connection could not be made; it closes
// when a send fails (the viewer went away), when it gives up, and at close().
// It never reconnects. A writer still stuck in a send when the link closes
// is left to finish on its own: it owns the connection and closes it when
// that send returns.
//
// send, close and isOpen are called by the stage's thread only.
class SenderLink {
public:
    // Connects to host:port (USock's attempts and messages); `step` names the
    // owner in trace lines.
    SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit, const char* step);
    ~SenderLink();
    SenderLink(const SenderLink&) = delete;
    SenderLink& operator=(const SenderLink&) = delete;

    // Sends the record of `item` in `form` (item_record.h); `pixelHandle`
    // names the pool entry that holds form.pixels, if any. True when the
    // record went out. False when the link is closed, the send failed or
    // the link gave up; after giving up, `item` refers to a deep copy and
    // `pixelHandle` to a copy of its pixel array.
    bool send(psv& item, const RecordForm& form, uint32_t pixelHandle);
    // Ends the writer and closes the connection.
    void close();
    bool isOpen() const;

private:
    struct Shared;
    void giveUp(psv& item, const RecordForm& form, uint32_t pixelHandle);

    std::shared_ptr<Shared> shared;
    std::thread writer;
    std::chrono::milliseconds stallLimit;
    const char* step;
};
