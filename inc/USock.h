#pragma once

#include "BIO.h"

// TCP connection (IPv4) that is also a byte stream, so records go to a peer
// and come back exactly as to and from a file. Three kinds, fixed at
// construction: a listener (accept yields sockets for new objects), a client
// (up to three connection attempts) and a wrapper of an accepted socket.
// Whether the object is usable is fixed at construction (isConnected); a
// broken connection shows at the next read or write. The object owns its
// socket and closes it when destroyed; it never reconnects. One thread at a
// time; sends never raise SIGPIPE.
class USock : public BIO {
public:
    // Socket descriptor; -1 when there is none.
    using Handle = int;

    // Listener bound to every local address on `port` (0 lets the system
    // choose, see localPort) with a backlog of 1. Throws "already bounded!"
    // when the port cannot be bound, "listen error" when listening fails, and
    // "port out of range" outside 0 to 65535.
    explicit USock(int port);

    // Client connected to `host` (dotted address or name; null means
    // "localhost") on `port`. Failures leave the object unconnected and are
    // told on the error stream: an unknown name makes no attempt, a refused
    // connection is retried twice, one second apart. Throws nothing.
    USock(const char* host, int port);

    // Takes over an accepted socket; a negative handle gives an unconnected
    // object. The flag has no effect.
    USock(Handle accepted, bool flag);

    ~USock() override;

    USock(const USock&) = delete;
    USock& operator=(const USock&) = delete;

    // Waits for the next connection on a listener and returns its socket
    // (the peer's address is discarded); -1 when this is not a listener or
    // accepting fails.
    Handle accept();

    // Sends exactly count bytes: count when all went out, 0 when unconnected
    // or count is 0, -1 when a send fails, takes nothing or times out
    // (setSendTimeout), or for a negative count or null bytes.
    int sock_write(const void* bytes, int count);

    // Receives exactly count bytes: count, 0 when unconnected or count is 0,
    // -1 when the peer closed the connection, the receive failed or timed out
    // (setReadTimeout), or for a negative count or null buffer. Never writes
    // past buffer + count.
    int sock_read(void* buffer, int count);

    // Takes what has arrived, at most count bytes, without waiting: the
    // number of bytes taken, 0 when none are waiting (also when unconnected
    // or count is 0), -1 when the peer closed the connection or the receive
    // failed (after the diagnostic line for "-1s"), and for a negative count
    // or null buffer. Never writes past buffer + count.
    int receiveSome(void* buffer, int count);

    // BIO: delivers exactly count bytes or throws "read error" (also when
    // unconnected).
    void read(void* data, int count) override;

    // BIO: sends all count bytes or throws "write error" (also when
    // unconnected and for a negative count).
    void write(const void* data, int count) override;

    // Length-prefixed message form: the byte count (samples x 2) as a 4-byte
    // machine-order integer, then the samples. Does nothing when unconnected,
    // for null samples or a count outside 0 to INT_MAX / 2; stops quietly
    // when a send takes nothing.
    void SendImage(const unsigned short* samples, int count);

    // Length-prefixed text: the length plus 1 as a 4-byte integer, then the
    // text with its terminating zero. Only for a text of 1 to 254 characters
    // on a connected object; else does nothing.
    void SendMess(const char* text);

    bool isConnected() const { return connected; }

    // Local port of the socket, -1 when there is none.
    int localPort() const;

    // True when a read (or, on a listener, accept) would not block: data, the
    // peer's close or an error is waiting. Waits at most `microseconds`
    // (negative: without limit). False when unconnected.
    bool waitReadable(int microseconds) const;

    // Makes every later receive fail after `milliseconds` without data, so a
    // peer that stops in the middle of a record cannot block the reader for
    // ever; 0 waits without limit (the default). Throws "read timeout out of
    // range" for a negative value.
    void setReadTimeout(int milliseconds);

    // Makes every later send fail after `milliseconds` in which the peer took
    // nothing, so a peer that stops reading cannot block the writer for ever;
    // 0 waits without limit (the default). Throws "send timeout out of range"
    // for a negative value.
    void setSendTimeout(int milliseconds);

    // True when the last send that failed ran into the send timeout.
    bool sendTimedOut() const { return timedOut; }
    // The errno of the last send that failed otherwise (EPIPE, ECONNRESET,
    // ...); 0 when none did or it timed out.
    int sendError() const { return sendFailure; }
    // Bytes the connection has taken from sock_write since it was made.
    long long bytesSent() const { return sentBytes; }

private:
    Handle sock = -1;
    bool ownsSocket = true;
    bool connected = false;
    bool timedOut = false;
    int sendLimit = 0;
    int sendFailure = 0;
    long long sentBytes = 0;
};
