/*
 * Accepts connections on a loopback port from a thread of its own, one at a time, and counts the
 * bytes it reads. The constructor has the port ready before the thread starts, and the destructor
 * closes the listener only after stop has joined that thread. The two threads share the atomic
 * stop flag and byte count.
 */
#include "tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace chain_fuzz {

TcpPeer::TcpPeer(Mode mode) : mode(mode) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::string("chain_fuzz: no socket for the sender's peer");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below then reports the real one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw std::string("chain_fuzz: the sender's peer cannot listen");
    }
    boundPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

TcpPeer::~TcpPeer() {
    stop();
    ::close(listener);
}

void TcpPeer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!thread.joinable()) return;
    // Must be set before the connection below, or the thread could take it and wait in accept
    // again.
    stopping = true;
    // A connection of our own wakes the thread out of accept.
    int poke = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(boundPort));
    if (poke >= 0) {
        ::connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(poke);
    }
    thread.join();
}

void TcpPeer::serve() {
    char buffer[65536];
    while (!stopping) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (mode == Mode::Read) {
            for (;;) {
                // In Read mode this blocks until the sender closes, and stop waits just as long.
                ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                received += static_cast<size_t>(got);
            }
        }
        ::close(connection);
    }
}

}  // namespace chain_fuzz
