#pragma once

#include <string>

#include "BIOfs.h"

// A recorded item stream opened for replay: a BIO over the file that counts
// the bytes it has delivered, so that a record that cannot be read is told by
// its place in the file. Owns the file; one thread.
class ReplayFile : public BIO {
public:
    explicit ReplayFile(const std::string& path);

    bool isOpen() const { return file.isOpen(); }
    const std::string& path() const { return name; }

    // As BIOfs: every byte asked for, or "read error".
    void read(void* data, int count) override;
    // Throws "write error": the file is read only.
    void write(const void* data, int count) override;

    // Notes that the next byte read begins a record.
    void startRecord() { recordStart = delivered; }
    // True when `text`, the failure of reading the record begun last, is the
    // file ending where that record would begin.
    bool endsBeforeRecord(const char* text) const;
    // "the record at byte N of <path>": the record begun last.
    std::string record() const;
    // The failure `text` of reading the record begun last, with its place:
    // "<path> ends at byte N without an end record" when the file ends where
    // the record would begin, "the record at byte N of <path> is cut short
    // (the file ends at byte M)" when it ends inside it, otherwise "the record
    // at byte N of <path> is damaged (<text>)".
    std::string failure(const char* text) const;

private:
    BIOfs file;
    std::string name;
    long long size;  // bytes in the file, -1 when unknown
    long long delivered = 0;
    long long recordStart = 0;
};
