/*
 * Gathers bytes in a buffer of kChunk and hands it to the target when the next request does not
 * fit. Write errors do not interrupt the caller: the first one is kept, later data is discarded,
 * and finish() raises it after closing the file.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "err.h"

ByteOutput::ByteOutput() : buffer(kChunk) {}

void ByteOutput::bytes(const void* data, size_t count) {
    const char* from = static_cast<const char*>(data);
    while (count > 0) {
        // room() can give at most a whole buffer, so longer data goes through in pieces.
        size_t piece = std::min(count, kChunk);
        std::memcpy(room(piece), from, piece);
        from += piece;
        count -= piece;
    }
}

void ByteOutput::zeros(size_t count) {
    while (count > 0) {
        size_t piece = std::min(count, kChunk);
        std::memset(room(piece), 0, piece);
        count -= piece;
    }
}

void ByteOutput::beDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    be64(bits);
}

void ByteOutput::drainBuffer() {
    if (failure.empty() && filled > 0) failure = drain(buffer.data(), filled);
    // Emptied after a failure too, so that room() still has space to give.
    filled = 0;
}

std::string ByteOutput::drainAll() {
    drainBuffer();
    return failure;
}

OutputFile::OutputFile(const std::string& name) : name(name) {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        err("%s", ("cannot open " + name + " for writing: " + std::strerror(errno)).c_str());
}

OutputFile::~OutputFile() {
    if (descriptor >= 0) ::close(descriptor);
}

std::string OutputFile::drain(const char* data, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(descriptor, data, count);
        // An interrupted call wrote nothing and is repeated; a short write continues with the
        // remainder.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::strerror(errno);
        if (written == 0) return "nothing could be written";
        data += written;
        count -= static_cast<size_t>(written);
    }
    return "";
}

void OutputFile::finish() {
    std::string failure = drainAll();
    int closed = ::close(descriptor);
    // Cleared before err() can throw, or the destructor would close the descriptor again.
    descriptor = -1;
    if (failure.empty() && closed != 0) failure = std::strerror(errno);
    if (!failure.empty()) err("%s", ("writing " + name + " failed: " + failure).c_str());
}
