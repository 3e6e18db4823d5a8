#include "SenderLink.h"

#include <string>

#include "trace_line.h"

SenderLink::SenderLink(const char* host, int port, std::chrono::milliseconds stallLimit,
                       const char* step)
    : sender(host, port, stallLimit),
      stallLimit(stallLimit),
      step(step),
      open(sender.isConnected()) {}

void SenderLink::send(const psv& item, const RecordForm& form) {
    if (!open) return;
    try {
        write_record(sender, item, form);
        sender.flush();
    } catch (const char*) {
        open = false;
        if (sender.stalled())
            trace_line(std::string(step) + ": the viewer took nothing for " +
                           std::to_string(stallLimit.count()) +
                           " ms; nothing more is sent on this stream",
                       "err");
    }
}
