/*
 * Gathers small writes in one buffer and hands large blocks directly to the socket, keeping all
 * bytes in the order written.
 */
#include "SenderStream.h"

namespace {

// Writes below this size are gathered; the gathered bytes go out before they reach it.
constexpr int kGatherBytes = 64 * 1024;

}  // namespace

SenderStream::SenderStream(const char* host, int port, std::chrono::milliseconds stallLimit)
    : socket(host, port) {
    socket.setSendTimeout(static_cast<int>(stallLimit.count()));
    gathered.reserve(kGatherBytes);
}

void SenderStream::write(const void* data, int count) {
    if (!socket.isConnected() || count < 0 || (count > 0 && data == nullptr)) throw "write error";
    const char* bytes = static_cast<const char*>(data);
    if (count < kGatherBytes) {
        // With 65530 bytes gathered, 6 more make exactly 65536 and still fit; 7 more send the
        // buffer first, so it never outgrows its reserve.
        if (static_cast<int>(gathered.size()) + count > kGatherBytes) flush();
        gathered.insert(gathered.end(), bytes, bytes + count);
        return;
    }
    // The small writes made earlier must go out before this block.
    flush();
    sendAll(bytes, count);
}

void SenderStream::read(void* data, int count) { socket.read(data, count); }

void SenderStream::flush() {
    if (gathered.empty()) return;
    try {
        sendAll(gathered.data(), static_cast<int>(gathered.size()));
    } catch (const char*) {
        // Some of these bytes may have gone out already; if kept, the next flush would send them
        // again.
        gathered.clear();
        throw;
    }
    gathered.clear();
}

void SenderStream::sendAll(const char* bytes, int count) {
    if (socket.sock_write(bytes, count) != count) throw "write error";
}
