#pragma once

#include <fstream>

#include "BIO.h"

// Byte stream over one file, in reading or in writing mode, fixed at construction.
// Reading mode: a file that failed to open throws "read error" at its first read;
// a read that cannot deliver every byte throws "read error".
// Writing mode: the file is created or truncated; a file that cannot be opened
// throws "[<path>] cannot be opened for writing" at construction, and a write or
// close that fails throws "write error".
// A write in reading mode throws "write error", a read in writing mode "read error".
// Owns its stream; one thread at a time.
class BIOfs : public BIO {
public:
    BIOfs(const char* path, bool writing);
    ~BIOfs() override;

    void write(const void* data, int count) override;
    void read(void* data, int count) override;

    // Flushes and closes the stream of its mode; throws "write error" when
    // buffered bytes could not be written. Later writes and reads throw.
    void close();
    // Whether the file of the stream's mode is open.
    bool isOpen() const;

private:
    std::ifstream* in = nullptr;
    std::ofstream* out = nullptr;
    bool writing = false;
};
