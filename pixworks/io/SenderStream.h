#pragma once

#include <chrono>
#include <vector>

#include "BIO.h"
#include "USock.h"

// The byte stream of one TCP connection to a viewer: a BIO over a USock
// client it owns (connected, or not, at construction). Small writes are
// gathered and go out with the next large write or with flush, so a record
// leaves in a few sends; a large block is sent straight from the caller's
// memory. A send that fails or in which the viewer took nothing for the stall
// limit, and any write to an unconnected socket, throw "write error", so
// nothing more of that record goes out. read hands the request to the socket
// (the sender step never reads). One thread at a time.
class SenderStream : public BIO {
public:
    // Connects as USock does: up to three attempts, messages on the error stream.
    SenderStream(const char* host, int port, std::chrono::milliseconds stallLimit);

    void write(const void* data, int count) override;
    void read(void* data, int count) override;
    // Sends what write gathered.
    void flush();

    bool isConnected() const { return socket.isConnected(); }
    // True when the last failed send ran into the stall limit.
    bool stalled() const { return socket.sendTimedOut(); }
    // The errno of the last send that failed otherwise; 0 for none.
    int sendError() const { return socket.sendError(); }
    // Bytes the connection has taken (gathered bytes count once they go out).
    long long bytesSent() const { return socket.bytesSent(); }

private:
    void sendAll(const char* bytes, int count);

    USock socket;
    std::vector<char> gathered;
};
