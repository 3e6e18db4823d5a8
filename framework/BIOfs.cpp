/*
 * Moves exact byte counts to or from a file and throws a string when a transfer falls short. The
 * direction is fixed at construction, which sets either out or in, and write and read refuse the
 * wrong one.
 */
#include "BIOfs.h"

#include "err.h"

// A failed open is reported here only for writing. For reading it shows in isOpen() or in the
// first read of more than 0 bytes.
BIOfs::BIOfs(const char* path, bool writing) : writing(writing) {
    if (!path) path = "";
    if (writing) {
        out = new std::ofstream(path, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!out->is_open()) {
            // Freed before err, because the destructor does not run when a constructor throws.
            delete out;
            out = nullptr;
            err("[%s] cannot be opened for writing", path);
        }
    } else {
        in = new std::ifstream(path, std::ios::binary | std::ios::in);
    }
}

BIOfs::~BIOfs() {
    try {
        close();
    } catch (const char*) {
        // A destructor cannot report; callers that need to know call close() first.
    }
}

void BIOfs::write(const void* data, int count) {
    if (!writing || !out || count < 0 || (count > 0 && !data)) throw "write error";
    if (count == 0) return;
    out->write(static_cast<const char*>(data), count);
    if (!*out) throw "write error";
}

void BIOfs::read(void* data, int count) {
    if (writing || !in || count < 0 || (count > 0 && !data)) throw "read error";
    if (count == 0) return;
    in->read(static_cast<char*>(data), count);
    // Asking for 8 bytes with 5 left is an error, not a short read.
    if (in->gcount() != count) throw "read error";
}

void BIOfs::close() {
    delete in;
    in = nullptr;
    if (!out) return;
    // Closing flushes what is still buffered, so a write error may show up only here.
    out->close();
    bool failed = out->fail();
    delete out;
    out = nullptr;
    if (failed) throw "write error";
}

bool BIOfs::isOpen() const { return writing ? out != nullptr && out->is_open() : in != nullptr && in->is_open(); }
