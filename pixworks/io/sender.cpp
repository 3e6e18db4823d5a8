/*
 * Copies an item stream to a TCP link while passing it down the chain. init opens the link and
 * prepares the texture that putData swaps frames into; flush sends the end item and closes the
 * link.
 */
#include "sender.h"

#include <string>

#include "event_type.h"
#include "header_keys.h"
#include "item_record.h"

namespace {

constexpr int kDefaultPort = 4007;

}  // namespace

CPUSender::~CPUSender() = default;

const char* CPUSender::className() { return "CPUSender"; }

void CPUSender::init(psv& header) {
    std::string host = "localhost";
    optional_string(header, "sender", "host", host, "sender");
    int port = optional_int(header, "sender", "port", kDefaultPort, "sender");
    require_within("sender", "sender.port", port, 1, 65535);
    // Closes the old connection first; the assignment alone would build the new link while the old
    // one is still open.
    link.reset();
    link = std::make_unique<SenderLink>(host.c_str(), port, kStallLimit, "sender");
    readFrameSize(header, checkFormat(header));
    remake(texture, frame, 1);
    sendAsIs(header);
    forward(header);
}

void CPUSender::sendAsIs(const psv& item) {
    if (link) link->send(item, RecordForm{});
}

void CPUSender::putData(psv& item) {
    int64_t started = time_count();
    // Copied before the exchange, so that outgoing can name this step's texture without changing
    // the handle in item.
    psv outgoing = deepCopy(item);
    if (texture && item.isFound("handle")) {
        exchangeIn(item, *texture, 0, frame);
        setHandle(outgoing, textureHandle(*texture));
    }
    if (link && link->isOpen()) {
        try {
            link->send(outgoing, record_form(outgoing, "sender"));
        } catch (const char*) {
            // Best effort: an item that cannot be written is not sent.
        }
    }
    passTimed(outgoing, started);
}

void CPUSender::flush(psv& end) {
    if (link) {
        end.print("sender::flush::");
        sendAsIs(end);
        link.reset();
    }
    StepBase::flush(end);
}
