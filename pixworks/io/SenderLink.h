#pragma once

#include <chrono>
#include <string>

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
// when a send fails: the viewer closed or reset the connection, or took
// nothing for the stall limit. That is told in one trace line naming the
// viewer's address, the reason and the bytes the connection took. It never
// reconnects; the connection closes when the link is destroyed. Called by the
// stage's thread only.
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
    // Why the send that threw `text` stopped the stream.
    std::string whyStopped(const char* text) const;

    SenderStream sender;
    std::string peer;  // host:port
    std::chrono::milliseconds stallLimit;
    const char* step;
    bool open;
};
