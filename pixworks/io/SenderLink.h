#pragma once

#include <chrono>

#include "SenderStream.h"
#include "item_record.h"
#include "psv.h"

// The sending side of one stream to a viewer: records go out on the calling
// thread through a SenderStream whose sends give up once the viewer has taken
// nothing for the stall limit, so a viewer that stops reading holds up the
// chain for at most that long instead of for ever.
//
// States: open (records are sent), closed (nothing more is sent). A link is
// closed from the start when the connection could not be made; it closes
// when a send fails: the viewer went away or, told by a trace line, took
// nothing for the stall limit. It never reconnects; the connection closes
// when the link is destroyed. Called by the stage's thread only.
class SenderLink {
public:
    // Connects to host:port (USock's attempts and messages); `step` names the
    // owner in trace lines.
    SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit, const char* step);

    // Sends the record of `item` in `form` (item_record.h) while the link is
    // open; a failure closes the link and throws nothing.
    void send(const psv& item, const RecordForm& form);
    bool isOpen() const { return open; }

private:
    SenderStream sender;
    std::chrono::milliseconds stallLimit;
    const char* step;
    bool open;
};
