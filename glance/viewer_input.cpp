/*
 * Feeds items to a handler from two sources, a TCP sender or a recorded file. For the socket,
 * waitForSender sets the connection, and poll then gathers bytes into the record across calls
 * until it is complete, decodes it and passes it on. Failures while receiving or decoding go
 * through drop, which clears connection and record together, so that waitForSender can take the
 * next sender. Replay instead works through the whole file in one call.
 */
#include "viewer_input.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include "ConsoleLine.h"
#include "ReplayFile.h"
#include "USock.h"
#include "psv.h"
#include "trace_line.h"

namespace {

constexpr int kChunkBytes = 1 << 18;

}  // namespace

ViewerInput::ViewerInput(int port, Clock clock)
    : port(port), clock(std::move(clock)), chunk(kChunkBytes) {}

ViewerInput::~ViewerInput() = default;

long long ViewerInput::steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int ViewerInput::listenPort() const { return listener ? listener->localPort() : -1; }

bool ViewerInput::waitForSender() {
    if (!listener) {
        try {
            listener = std::make_unique<USock>(port);
        } catch (const char*) {
            ConsoleLine(std::cerr) << "glance: cannot listen on port " << port << "\n";
            throw;
        }
        trace_line(std::to_string(listener->localPort()), "listen port");
    }
    if (!listener->waitReadable(kReadyMicroseconds)) return false;
    trace_text("income connection!");
    connection = std::make_unique<USock>(listener->accept(), true);
    if (!connection->isConnected()) {
        drop("the connection could not be accepted");
        return false;
    }
    lastBytes = clock();
    return true;
}

void ViewerInput::drop(const std::string& why) {
    if (!why.empty()) ConsoleLine() << "glance: the sender is dropped: " << why << "\n";
    trace_text("catch...");
    connection.reset();
    // A fresh assembler keeps half a record from one sender out of the next sender's bytes.
    record = RecordAssembler();
}

ViewerInput::Poll ViewerInput::poll(const std::function<void(psv&)>& handle) {
    if (!connection) return Poll::Lost;
    if (!connection->waitReadable(kReadyMicroseconds)) {
        // Silence counts only inside a record: with the last bytes at 5000, the sender is dropped
        // from 8000 on, while one between records may stay quiet.
        if (record.started() && clock() - lastBytes >= kStallMilliseconds) {
            drop("it sent nothing for " + std::to_string(kStallMilliseconds) +
                 " ms in the middle of a record");
            return Poll::Lost;
        }
        return Poll::Waiting;
    }
    for (;;) {
        // Capped by what the record still lacks, so bytes of a following record wait in the socket
        // for the next poll.
        const int wanted = static_cast<int>(std::min<size_t>(record.missing(), chunk.size()));
        const int got = connection->receiveSome(chunk.data(), wanted);
        if (got < 0) {
            drop(record.started() ? "it closed the connection in the middle of a record" : "");
            return Poll::Lost;
        }
        // Nothing more for now; the partial record is kept and the next poll continues it.
        if (got == 0) return Poll::Waiting;
        lastBytes = clock();
        try {
            record.take(chunk.data(), static_cast<size_t>(got));
        } catch (const char* text) {
            drop(std::string("it sent no item record (") + text + ")");
            return Poll::Lost;
        }
        if (record.complete()) break;
    }
    psv item;
    try {
        record.read(item);
    } catch (const char* text) {
        drop(std::string("its record was refused (") + text + ")");
        return Poll::Lost;
    } catch (const std::exception& failure) {
        drop(std::string("its record could not be read (") + failure.what() + ")");
        return Poll::Lost;
    }
    // Outside the try blocks, so an exception from the handler reaches the caller and isn't blamed
    // on the sender.
    handle(item);
    return Poll::Item;
}

void replay_file(const std::string& path, const std::function<void(psv&)>& handle) {
    ReplayFile file(path);
    if (!file.isOpen()) {
        ConsoleLine() << "glance: " << path << " cannot be opened for replay\n";
        return;
    }
    for (;;) {
        file.startRecord();
        psv item;
        try {
            item.read(&file);
        } catch (const char* text) {
            // Reaching the end of the file also throws, so endsBeforeRecord tells a clean end from
            // a cut record.
            if (!file.endsBeforeRecord(text))
                ConsoleLine() << "glance: " << file.failure(text) << "\n";
            return;
        } catch (const std::exception& failure) {
            ConsoleLine() << "glance: " << file.failure(failure.what()) << "\n";
            return;
        }
        handle(item);
    }
}
