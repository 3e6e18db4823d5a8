/*
 * Sends each item's record over one connection and flushes it at once. The first text thrown on
 * the way closes the link for good, and whyStopped turns the stream's state at that moment into
 * the reason traced.
 */
#include "SenderLink.h"

#include <system_error>

#include "trace_line.h"

SenderLink::SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit,
                       const char* step)
    : sender(host, port, stallLimit),
      peer(std::string(host) + ":" + std::to_string(port)),
      stallLimit(stallLimit),
      step(step),
      open(sender.isConnected()) {}

void SenderLink::send(const psv& item, const RecordForm& form) {
    if (!open) return;
    try {
        write_record(sender, item, form);
        sender.flush();
    } catch (const char* text) {
        // The viewer may hold part of a record by now, so anything sent later would be read as the
        // rest of it.
        open = false;
        trace_line(std::string(step) + ": " + whyStopped(text) + " after " +
                       std::to_string(sender.bytesSent()) +
                       " bytes had been sent; nothing more is sent on this stream",
                   "err");
    }
}

std::string SenderLink::whyStopped(const char* text) const {
    // The stall is asked about first; the thrown text serves only when the socket names no cause.
    if (sender.stalled())
        return "the viewer at " + peer + " took nothing for " + std::to_string(stallLimit.count()) +
               " ms";
    if (sender.sendError() != 0)
        return "the connection to the viewer at " + peer + " broke (" +
               std::generic_category().message(sender.sendError()) + ")";
    return "sending to the viewer at " + peer + " failed (" + (text != nullptr ? text : "") + ")";
}
