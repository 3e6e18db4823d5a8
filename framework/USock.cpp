/*
 * Carries a byte stream over TCP: one constructor listens on a port, one connects to a host, and
 * one takes a socket that accept returned. `connected` gates accepting and transfers, so an object
 * whose setup failed without throwing stays usable but idle. Since a TCP call may move only part
 * of the data, sock_read and sock_write loop until the whole count is through. read and write turn
 * their failures into exceptions, while the other transfers return a result or silently give up.
 */
#include "USock.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

#include "ConsoleLine.h"

namespace {

// Three tries with a one-second pause between them, so at most two pauses.
constexpr int kConnectAttempts = 3;
constexpr int kMaxMessageLength = 254;

// Diagnostic line: the text right-aligned in width 15, then the text quoted.
void print_tagged(const char* text) {
    ConsoleLine() << std::setw(15) << text << " \"" << text << "\"\n";
}

bool is_valid_port(int port) { return port >= 0 && port <= 65535; }

// IPv4 stream addresses of host on port (null host: every local address);
// null when getaddrinfo finds none. The caller frees the list.
addrinfo* resolve(const char* host, int port, int extraFlags) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always a number in digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV | extraFlags;
    const std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, service.c_str(), &hints, &found) != 0) return nullptr;
    return found;
}

// Sets the receive or send timeout `option`; nothing without a socket.
void set_timeout(int sock, int option, int milliseconds) {
    if (sock < 0) return;
    // The time is split into seconds and microseconds: 2500 ms gives 2 s and 500000 us.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(sock, SOL_SOCKET, option, &limit, sizeof limit);
}

// Waits until `sock` can take more bytes (or has an error to report); false
// after `milliseconds` without.
bool wait_writable(int sock, int milliseconds) {
    pollfd watched{sock, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void close_socket(int& sock) {
    if (sock >= 0) ::close(sock);
    // Marks the socket as gone, so that a second close does not hit a descriptor number reused
    // elsewhere.
    sock = -1;
}

}  // namespace

USock::USock(int port) {
    if (!is_valid_port(port)) throw "port out of range";
    // AI_PASSIVE with no host gives the wildcard address. With port 0 the system picks a free
    // port, which localPort then reports.
    addrinfo* any = resolve(nullptr, port, AI_PASSIVE);
    if (!any) throw "already bounded!";
    sock = ::socket(any->ai_family, any->ai_socktype | SOCK_CLOEXEC, any->ai_protocol);
    if (sock < 0) {
        ::freeaddrinfo(any);
        std::cout << "Socket Initialization Error. Program aborted\n";
        // Leaves `connected` false, so accept returns -1 and sock_write returns 0.
        return;
    }
    // Has to be set before bind; it allows the port to be bound again while old connections still
    // linger in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const bool bound = ::bind(sock, any->ai_addr, any->ai_addrlen) == 0;
    ::freeaddrinfo(any);
    if (!bound) {
        // The destructor does not run when a constructor throws, so the socket must be closed
        // here.
        close_socket(sock);
        throw "already bounded!";
    }
    if (::listen(sock, 1) != 0) {
        close_socket(sock);
        print_tagged("listen error");
        throw "listen error";
    }
    // For a listening socket this means ready to accept, not that a peer is there.
    connected = true;
}

USock::USock(const char* host, int port) {
    if (!host) host = "localhost";
    if (!is_valid_port(port)) {
        std::cerr << "Connect Error \n";
        return;
    }
    // A dotted address is taken without a name lookup. Anything else, "localhost" included, fails
    // here and goes to the second call, which also asks for the canonical name to print.
    addrinfo* target = resolve(host, port, AI_NUMERICHOST);
    if (!target) {
        target = resolve(host, port, AI_CANONNAME);
        if (!target) {
            std::cerr << "!phostent error\n";
            return;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(target->ai_addr);
        // The address is in network order, so its bytes print from left to right on any machine.
        const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
        ConsoleLine() << "Your Server is " << (target->ai_canonname ? target->ai_canonname : host)
                      << ' ' << int(b[0]) << '.' << int(b[1]) << '.' << int(b[2]) << '.' << int(b[3])
                      << '\n';
    }
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        // Each attempt gets a new socket, because the state of one whose connect failed is
        // unspecified.
        sock = ::socket(target->ai_family, target->ai_socktype | SOCK_CLOEXEC, target->ai_protocol);
        int result = -1;
        if (sock >= 0) result = ::connect(sock, target->ai_addr, target->ai_addrlen);
        if (result == 0) {
            connected = true;
            break;
        }
        close_socket(sock);
        ConsoleLine(std::cerr) << " result = " << result << " Connect Error ,retry\n";
        if (attempt < kConnectAttempts)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        else
            std::cerr << "Connect Error \n";
    }
    ::freeaddrinfo(target);
}

// The bool is not used; it only selects this overload.
USock::USock(Handle accepted, bool) {
    sock = accepted;
    connected = accepted >= 0;
    ConsoleLine() << std::setw(15) << accepted << " m_Sock\n";
}

USock::~USock() {
    // Shutting down the sending side first tells the peer that no more data follows. A socket that
    // is not owned stays open.
    if (ownsSocket && sock >= 0) {
        ::shutdown(sock, SHUT_WR);
        ::close(sock);
    }
    sock = -1;
}

USock::Handle USock::accept() {
    if (!connected) return -1;
    for (;;) {
        const int incoming = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
        if (incoming >= 0) {
            print_tagged("accept income");
            return incoming;
        }
        // A signal or a client that gave up before being accepted is no reason to stop; other
        // errors end the wait.
        if (errno != EINTR && errno != ECONNABORTED) return -1;
    }
}

// Returns count when everything was sent, 0 when not connected and -1 on failure, possibly after
// part of the data went out. MSG_NOSIGNAL makes a closed peer show up as an error instead of
// raising SIGPIPE.
int USock::sock_write(const void* bytes, int count) {
    if (!connected) return 0;
    if (count < 0 || (count > 0 && !bytes)) return -1;
    const char* next = static_cast<const char*>(bytes);
    int left = count;
    // With a send timeout each send takes what fits and the wait for room is
    // a poll, so the timeout runs from the last byte the peer took.
    const int flags = MSG_NOSIGNAL | (sendLimit > 0 ? MSG_DONTWAIT : 0);
    while (left > 0) {
        const ssize_t sent = ::send(sock, next, size_t(left), flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && sendLimit > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full. Once there is room the send is repeated, with the full
            // limit available for the next wait.
            if (wait_writable(sock, sendLimit)) continue;
            // Together these tell the failures apart: a timeout sets timedOut with sendFailure 0,
            // any other failure clears timedOut and keeps the error code.
            timedOut = true;
            sendFailure = 0;
            return -1;
        }
        if (sent <= 0) {
            timedOut = false;
            sendFailure = sent < 0 ? errno : EPIPE;
            return -1;
        }
        next += sent;
        left -= int(sent);
        // Counts partial sends too, so it advances even in a call that fails later.
        sentBytes += sent;
    }
    return count;
}

int USock::sock_read(void* buffer, int count) {
    if (!connected || count == 0) return 0;
    if (count < 0 || !buffer) {
        print_tagged("-1st");
        return -1;
    }
    char* next = static_cast<char*>(buffer);
    int left = count;
    while (left > 0) {
        const ssize_t got = ::recv(sock, next, size_t(left), 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that the peer closed the connection. That, an error or an expired read
        // timeout fails the whole read, though earlier bytes may already be in the buffer.
        if (got <= 0) {
            print_tagged("-1s");
            return -1;
        }
        next += got;
        left -= int(got);
    }
    return count;
}

int USock::receiveSome(void* buffer, int count) {
    if (!connected || count == 0) return 0;
    if (count < 0 || !buffer) return -1;
    for (;;) {
        // Takes what has already arrived without waiting. Here 0 means nothing yet, while a closed
        // connection gives -1.
        const ssize_t got = ::recv(sock, buffer, size_t(count), MSG_DONTWAIT);
        if (got > 0) return int(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        print_tagged("-1s");
        return -1;
    }
}

void USock::read(void* data, int count) {
    // A count of 0 succeeds, as sock_read then returns 0 too.
    if (!connected || count < 0 || sock_read(data, count) != count) throw "read error";
}

void USock::write(const void* data, int count) {
    if (!connected || count < 0) throw "write error";
    if (count > 0 && sock_write(data, count) != count) throw "write error";
}

void USock::SendImage(const unsigned short* samples, int count) {
    // The upper bound keeps the doubling below within int.
    if (!connected || !samples || count < 0 || count > INT_MAX / 2) return;
    const int32_t bytes = count * 2;
    // The byte count goes first, in this machine's order: 640 samples announce 1280. If it fails
    // the samples are held back, since the peer would take them for a count.
    if (sock_write(&bytes, sizeof bytes) <= 0) return;
    sock_write(samples, bytes);
}

void USock::SendMess(const char* text) {
    if (!connected || !text) return;
    const size_t length = std::strlen(text);
    if (length == 0 || length > size_t(kMaxMessageLength)) return;
    // The closing zero is counted and sent: "hello" goes out as the size 6 and then 6 bytes.
    const int32_t size = int32_t(length + 1);
    if (sock_write(&size, sizeof size) <= 0) return;
    sock_write(text, size);
}

int USock::localPort() const {
    if (sock < 0) return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

bool USock::waitReadable(int microseconds) const {
    if (!connected) return false;
    pollfd watched{sock, POLLIN, 0};
    // Split into seconds and nanoseconds: 1500000 us gives 1 s and 500000000 ns. A negative time
    // waits without limit.
    timespec limit{microseconds / 1000000, long(microseconds % 1000000) * 1000};
    int ready;
    do {
        ready = ::ppoll(&watched, 1, microseconds < 0 ? nullptr : &limit, nullptr);
    } while (ready < 0 && errno == EINTR);
    // Also true when the peer has closed or an error is pending; the next receive tells which.
    return ready > 0;
}

void USock::setReadTimeout(int milliseconds) {
    if (milliseconds < 0) throw "read timeout out of range";
    // Zero switches the timeout off, so reads wait without limit.
    set_timeout(sock, SO_RCVTIMEO, milliseconds);
}

void USock::setSendTimeout(int milliseconds) {
    if (milliseconds < 0) throw "send timeout out of range";
    // Only stored: sock_write applies it through poll, and 0 makes its sends block.
    sendLimit = milliseconds;
}
