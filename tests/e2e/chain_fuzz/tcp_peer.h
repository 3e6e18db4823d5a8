#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

// The viewer end of the sender's connections, on 127.0.0.1 and a port of the
// system's choice: it takes connection after connection on its own thread
// and either reads each until the sender closes it or closes it at once.
// stop() (or the destructor) ends the thread. The only file of the fuzzer
// that talks to sockets.
namespace chain_fuzz {

class TcpPeer {
public:
    enum class Mode { Read, Close };
    // Throws a text when no port can be had.
    explicit TcpPeer(Mode mode);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    int port() const { return boundPort; }
    // Ends the thread; the bytes received so far stay counted.
    void stop();
    size_t bytesReceived() const { return received; }

private:
    void serve();

    Mode mode;
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> received{0};
    std::thread thread;
};

}  // namespace chain_fuzz
