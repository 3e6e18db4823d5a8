#pragma once

#include <memory>
#include <string>

#include "BIOfs.h"
#include "CPUBase.h"

// Step "filesaver": records every item that reaches it into the file
// "save"."name" as the item stream (item_record.h) and passes each item on
// unchanged, "handle" included. Records, in order: the stream header, one
// record per data item (pixels inline as "data"), items of any other
// "eventType" as they pass, and the end item, after which the file is closed.
// A header with "save"."name" starts a new file (an existing one is
// emptied) unless it names the file open already; one without, or one naming
// the open file, keeps recording into it. Without a file
// every item passes unrecorded.
// A data item whose frame does not fit the stream's frame shape (when the
// header names a CPU format) is refused before anything is written.
// A file that cannot be created refuses the set-up; a failed write stops the
// recording and is thrown, so the run ends with a failure. Counts no time.
// Owns the file; runs on its stage's thread.
class FileSaver : public CPUBase {
public:
    // Closes a file still open; a failure then is printed.
    ~FileSaver() override;
    const char* className() override;
    // Records items whose "eventType" is none of 1001 to 1003, then passes them on.
    void put(psv& item) override;
    void init(psv& header) override;
    void putData(psv& item) override;
    // Records the end item and closes the file, then the common flush; a
    // failed write or close is thrown after the end item has been passed on.
    void flush(psv& end) override;

private:
    void open(const std::string& newPath);
    void record(const psv& item);
    // Closes the file; throws when buffered records could not be written.
    void close();
    [[noreturn]] void failed(const char* text);

    std::unique_ptr<BIOfs> file;
    std::string path;
};
