#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"
#include "ReplayFile.h"

// The frame of the replay steps "readd", "read" and "reads": a source that
// replays a recorded item stream (item_record.h) from "load"."name".
//
// init opens the file named by the header (a header without a name keeps the
// open file), reads the next record as the stored header and hands
// stage_header of the incoming header and the stored one to startStream (the
// incoming values win, but for the recorded frame description); a recorded
// header later in the file is passed on made the same way. Each putData
// reads the next record into an item of its own and gives the stage's item
// the record's "eventType": a recorded
// end returns without passing anything on (the stage then finds 1003 in its
// item and ends), a data record goes to replayData, any other record is
// passed on as read. The stage's item itself never leaves the step. A
// recorded "handle" is never replayed.
// flush closes the file. Without an open file putData throws "error file read".
// A record that cannot be read is told by the step, the file and the record's
// byte offset (ReplayFile::failure).
//
// Recorded frames ("data") are read into arrays that exist, so replaying
// allocates nothing per frame: straight into frameTarget() when the frame has
// its shape (the record then comes without "data"), otherwise into one Array
// value that the step keeps across records while no one else holds it, into
// its block when the shapes agree. Once an item passed on shares that value
// (a frame passed on inline), the next record gets a new one, so a frame
// passed on is never overwritten.
//
// A replay step overrides the hooks; runs on its stage's thread; owns its file.
class ReplayStep : public CPUBase {
public:
    ~ReplayStep() override;
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& end) override;

protected:
    // Whether init prints the file name as a trace line.
    virtual bool printsFileName() const = 0;
    // Sets up for the stream of the merged header and passes it on.
    virtual void startStream(psv& merged) = 0;
    // Reads the next record into `record`; false when there is none and
    // `record` has been made the end item. Here failures are thrown, and a
    // record without an Int "eventType" throws "[eventType] not found".
    virtual bool readNext(psv& record);
    // Reads the next record into `record`, its frame as frameTarget() allows.
    // A failure throws "<class>: " and ReplayFile::failure.
    void readRecord(psv& record);
    // A recorded header in the middle of the file, about to be passed on.
    virtual void restartStream(psv& header);
    // Passes on the data record read; false refuses the record and the next
    // one is read. Adds the time since `started` to `time`.
    virtual bool replayData(psv& record, int64_t started) = 0;
    // The pixel array that a recorded frame of its shape is read straight
    // into, or null (the default) for none. Nobody else may hold it.
    virtual cArray* frameTarget();

    std::unique_ptr<ReplayFile> file;
    // frameTarget() when the last record's frame went into it, else null.
    cArray* frameFilled = nullptr;

private:
    // The Array value that the next record's frame is read into: the one kept,
    // or a new one while anyone else holds the kept one.
    const psv& frameToFill();
    // Throws the failure `text` of the record begun last, with its place.
    [[noreturn]] void failRecord(const char* text);

    psv frameArray;
    // The header init was given: the stage's settings for every recorded header.
    psv settings;
};
