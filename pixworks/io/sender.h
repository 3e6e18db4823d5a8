#pragma once

#include <memory>

#include "CTextureArray.h"
#include "CPUBase.h"
#include "SenderLink.h"

// Step "sender": sends the item stream (item_record.h) of every stream over
// TCP to a viewer at "sender"."host" (default "localhost") and
// "sender"."port" (default 4007), read independently, and passes every item
// on. Each header opens a new connection (the old one closed first), sends a
// copy of the header (marked 1004 when its "dataFormat" is missing or
// unusable) and passes it on. A data item's frame is swapped into the step's
// own texture, its record is written straight from that texture, and once it
// has gone out a copy of the item naming the texture is passed on. The end
// item is sent, the connection closed, the time line printed and the end
// passed on, also when nothing was ever connected.
//
// Sending is best effort: no viewer, a viewer that goes away or stops reading
// (SenderLink) and an item that cannot be written never stop the chain;
// errors of the steps behind are not caught. Items of other event types pass
// on unsent. The time of putData is counted.
// Owns its connection and its texture array; runs on its stage's thread.
class CPUSender : public CPUBase {
public:
    // How long the chain waits for a viewer that takes nothing.
    static constexpr std::chrono::milliseconds kStallLimit{2000};

    ~CPUSender() override;
    const char* className() override;
    // "[%s] not found" without dataX or dataY; a port outside 1 to 65535 is refused.
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& end) override;

private:
    // Sends a header or an end item as it is, when the link is open.
    void sendAsIs(const psv& item);

    std::unique_ptr<CTextureArray> texture;
    std::unique_ptr<SenderLink> link;
};
